// Reads ZIP central directories and the start of an entry.
#include "content/zip_directory.h"

#include "cli/coding.h"

#include <zlib.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace brindle::content {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kEnd64Size = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr uint16_t kZip64ExtraTag = 0x0001;
constexpr uint16_t kEncryptedFlag = 0x0001;
// Deflate input is read in blocks of this size; one block is plenty for a short entry start.
constexpr size_t kInflateBlock = 16384;
// Whole entries are read and inflated in blocks of this size.
constexpr size_t kStreamBlock = 1 << 16;

tl::unexpected<cli::Error> damaged(const char* what) { return cli::Errorf("damaged ZIP: %s", what); }

// Exactly n bytes at off, or an error when the file holds fewer.
cli::Result<std::string> readExact(ReaderAt& file, uint64_t off, size_t n) {
  // Allocated in full up front, so callers bound n first.
  std::string buf(n, '\0');
  size_t got = 0;
  while (got < n) {
    auto r = file.ReadAt(static_cast<int64_t>(off + got), buf.data() + got, n - got);
    if (!r) return cli::Fail(r.error());
    if (*r == 0) return damaged("the file ends early");
    got += *r;
  }
  return buf;
}

// Raw values from an end record; ReadZipDirectory checks them against the file before using them.
struct Directory {
  uint64_t entries = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
};

// The ZIP64 end record, when the classic one says its fields overflowed.
cli::Result<Directory> readEnd64(ReaderAt& file, uint64_t fileSize, uint64_t endAt) {
  // The locator stands directly before the classic end record, so fewer than 20 bytes there means
  // it is absent.
  if (endAt < kEnd64LocatorSize) return damaged("no ZIP64 locator");
  auto loc = readExact(file, endAt - kEnd64LocatorSize, kEnd64LocatorSize);
  if (!loc) return cli::Fail(loc.error());
  if (cli::DecodeLE32(*loc, 0) != kEnd64LocatorSignature) return damaged("no ZIP64 locator");
  uint64_t at = cli::DecodeLE64(*loc, 8);
  // Subtracting rather than adding keeps a huge at from wrapping past 2^64 and passing.
  if (at > fileSize || fileSize - at < kEnd64Size) return damaged("ZIP64 end record outside the file");
  auto rec = readExact(file, at, kEnd64Size);
  if (!rec) return cli::Fail(rec.error());
  if (cli::DecodeLE32(*rec, 0) != kEnd64Signature) return damaged("bad ZIP64 end record");
  return Directory{cli::DecodeLE64(*rec, 32), cli::DecodeLE64(*rec, 40), cli::DecodeLE64(*rec, 48)};
}

cli::Result<Directory> findDirectory(ReaderAt& file, uint64_t fileSize) {
  if (fileSize < kEndSize) return damaged("too short");
  size_t tail = static_cast<size_t>(std::min<uint64_t>(fileSize, kZipEndSearch));
  auto buf = readExact(file, fileSize - tail, tail);
  if (!buf) return cli::Fail(buf.error());
  // The last signature whose record, comment included, fits in the file.
  for (size_t i = tail - kEndSize + 1; i-- > 0;) {
    if (cli::DecodeLE32(*buf, i) != kEndSignature) continue;
    // Skips a match whose comment length would run past the end: with a tail of 100 bytes, a
    // record at 70 may claim a comment of up to 8 bytes (70 + 22 + 8 = 100).
    if (i + kEndSize + cli::DecodeLE16(*buf, i + 20) > tail) continue;
    Directory d{cli::DecodeLE16(*buf, i + 10), cli::DecodeLE32(*buf, i + 12), cli::DecodeLE32(*buf, i + 16)};
    // One field at its maximum is enough to take all three from the ZIP64 record; i is turned from
    // a buffer index into a file position for that.
    if (d.entries == 0xFFFF || d.size == 0xFFFFFFFF || d.offset == 0xFFFFFFFF) {
      return readEnd64(file, fileSize, fileSize - tail + i);
    }
    return d;
  }
  return damaged("no end of central directory record");
}

// Replaces the sizes and offset that overflowed 32 bits with those of the ZIP64 extra field.
cli::Status applyZip64(std::string_view extra, ZipEntry& e) {
  // Walks the tag, length and data of each field until the ZIP64 one; up to three stray bytes at
  // the end are ignored, and without that field e stays unchanged.
  for (size_t i = 0; i + 4 <= extra.size();) {
    uint16_t tag = cli::DecodeLE16(extra, i), len = cli::DecodeLE16(extra, i + 2);
    if (i + 4 + len > extra.size()) return damaged("extra field overruns its record");
    if (tag == kZip64ExtraTag) {
      std::string_view f = extra.substr(i + 4, len);
      size_t at = 0;
      // The field holds only the values that overflowed, in this order, so at moves on only for
      // those: if just localOffset is 0xFFFFFFFF, it is in the first eight bytes.
      for (uint64_t* v : {&e.size, &e.compressedSize, &e.localOffset}) {
        if (*v != 0xFFFFFFFF) continue;
        if (at + 8 > f.size()) return damaged("short ZIP64 field");
        *v = cli::DecodeLE64(f, at);
        at += 8;
      }
      return {};
    }
    i += 4 + len;
  }
  return {};
}

}  // namespace

cli::Result<std::vector<ZipEntry>> ReadZipDirectory(ReaderAt& file, int64_t size) {
  if (size <= 0) return damaged("empty");
  const uint64_t fileSize = static_cast<uint64_t>(size);
  auto dir = findDirectory(file, fileSize);
  if (!dir) return cli::Fail(dir.error());
  // The offset is tested first so that the subtraction cannot go below zero.
  if (dir->offset > fileSize || dir->size > fileSize - dir->offset) {
    return damaged("central directory outside the file");
  }
  if (dir->size > kMaxZipDirectorySize) return damaged("central directory too large");
  // Each record takes at least kCentralSize bytes, which bounds the count before any allocation.
  if (dir->entries > dir->size / kCentralSize) return damaged("more entries than the directory holds");
  auto raw = readExact(file, dir->offset, static_cast<size_t>(dir->size));
  if (!raw) return cli::Fail(raw.error());
  std::string_view d = *raw;

  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<size_t>(dir->entries));
  size_t at = 0;
  for (uint64_t n = 0; n < dir->entries; ++n) {
    // at never passes d.size(), because a record is checked in full before at moves over it, so
    // the subtraction cannot wrap.
    if (d.size() - at < kCentralSize || cli::DecodeLE32(d, at) != kCentralSignature) {
      return damaged("bad central directory record");
    }
    size_t nameLen = cli::DecodeLE16(d, at + 28), extraLen = cli::DecodeLE16(d, at + 30),
           commentLen = cli::DecodeLE16(d, at + 32);
    if (d.size() - at - kCentralSize < nameLen + extraLen + commentLen) {
      return damaged("central directory record overruns the directory");
    }
    ZipEntry e;
    e.flags = cli::DecodeLE16(d, at + 8);
    e.method = cli::DecodeLE16(d, at + 10);
    e.compressedSize = cli::DecodeLE32(d, at + 20);
    e.size = cli::DecodeLE32(d, at + 24);
    e.localOffset = cli::DecodeLE32(d, at + 42);
    e.name = std::string(d.substr(at + kCentralSize, nameLen));
    // Must follow the 32-bit reads, as it replaces just the values that read 0xFFFFFFFF.
    if (auto z = applyZip64(d.substr(at + kCentralSize + nameLen, extraLen), e); !z) {
      return cli::Fail(z.error());
    }
    entries.push_back(std::move(e));
    at += kCentralSize + nameLen + extraLen + commentLen;
  }
  return entries;
}

namespace {

// Where the entry's data starts and how many bytes of it lie in the file, after the checks every
// read of an entry makes.
cli::Result<std::pair<uint64_t, uint64_t>> entryData(ReaderAt& file, uint64_t fileSize,
                                                     const ZipEntry& entry) {
  if (entry.flags & kEncryptedFlag) return cli::Errorf("encrypted ZIP entry");
  if (entry.method != 0 && entry.method != 8) return cli::Errorf("unsupported ZIP method %u", entry.method);
  if (entry.localOffset > fileSize || fileSize - entry.localOffset < kLocalSize) {
    return damaged("local header outside the file");
  }
  auto local = readExact(file, entry.localOffset, kLocalSize);
  if (!local) return cli::Fail(local.error());
  if (cli::DecodeLE32(*local, 0) != kLocalSignature) return damaged("bad local header");
  uint64_t dataAt =
      entry.localOffset + kLocalSize + cli::DecodeLE16(*local, 26) + cli::DecodeLE16(*local, 28);
  if (dataAt > fileSize) return damaged("entry data outside the file");
  // The directory's size counts; the local header's may be zero when a data descriptor follows.
  return std::make_pair(dataAt, std::min<uint64_t>(entry.compressedSize, fileSize - dataAt));
}

}  // namespace

cli::Result<std::string> ReadZipEntryStart(ReaderAt& file, int64_t size, const ZipEntry& entry, size_t max) {
  const uint64_t fileSize = static_cast<uint64_t>(std::max<int64_t>(size, 0));
  auto where = entryData(file, fileSize, entry);
  if (!where) return cli::Fail(where.error());
  auto [dataAt, available] = *where;

  if (entry.method == 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>({available, max, entry.size}));
    return readExact(file, dataAt, n);
  }

  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return cli::Errorf("cannot start inflate");
  std::string out(max, '\0');
  std::string in;
  uint64_t pos = dataAt, left = available;
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(max);
  int rc = Z_OK;
  while (zs.avail_out > 0 && rc != Z_STREAM_END) {
    if (zs.avail_in == 0) {
      if (left == 0) break;  // the stream ends early: keep what it held
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, kInflateBlock));
      auto block = readExact(file, pos, n);
      if (!block) {
        inflateEnd(&zs);
        return cli::Fail(block.error());
      }
      in = std::move(*block);
      pos += n;
      left -= n;
      zs.next_in = reinterpret_cast<Bytef*>(in.data());
      zs.avail_in = static_cast<uInt>(n);
    }
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      return damaged("bad deflate stream");
    }
  }
  out.resize(max - zs.avail_out);
  inflateEnd(&zs);
  return out;
}

cli::Status ReadZipEntry(ReaderAt& file, int64_t size, const ZipEntry& entry,
                         const std::function<cli::Status(std::string_view)>& emit) {
  const uint64_t fileSize = static_cast<uint64_t>(std::max<int64_t>(size, 0));
  auto where = entryData(file, fileSize, entry);
  if (!where) return cli::Fail(where.error());
  auto [pos, left] = *where;
  if (entry.method == 0) {
    left = std::min(left, entry.size);
    while (left > 0) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, kStreamBlock));
      auto block = readExact(file, pos, n);
      if (!block) return cli::Fail(block.error());
      if (auto st = emit(*block); !st) return st;
      pos += n;
      left -= n;
    }
    return {};
  }
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return cli::Errorf("cannot start inflate");
  std::string in, out(kStreamBlock, '\0');
  int rc = Z_OK;
  cli::Status st;
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0) {
      if (left == 0) {
        st = damaged("a deflated entry ends early");
        break;
      }
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, kStreamBlock));
      auto block = readExact(file, pos, n);
      if (!block) {
        st = cli::Fail(block.error());
        break;
      }
      in = std::move(*block);
      pos += n;
      left -= n;
      zs.next_in = reinterpret_cast<Bytef*>(in.data());
      zs.avail_in = static_cast<uInt>(n);
    }
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      st = damaged("bad deflate stream");
      break;
    }
    size_t got = out.size() - zs.avail_out;
    if (got > 0) {
      st = emit(std::string_view(out.data(), got));
      if (!st) break;
    }
  }
  inflateEnd(&zs);
  return st;
}

}  // namespace brindle::content
