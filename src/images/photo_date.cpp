#include "images/photo_date.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "cli/coding.h"
#include "cli/descriptor_read.h"
#include "cli/fd.h"
#include "cli/file_system.h"
#include "cli/strings.h"
#include "images/exif.h"

namespace brindle::images {

namespace {

constexpr uint16_t kTagDateTime = 306;
constexpr uint16_t kTagExifIFD = 34665;
constexpr uint16_t kTagDateTimeOriginal = 36867;
constexpr uint16_t kTypeASCII = 2;

// A directory holds a few dozen entries; a count beyond this is damage, and reading it whole
// would cost memory for nothing.
constexpr uint64_t kMaxIfdEntries = 4096;
// A date is 20 bytes; a longer ASCII value is read only this far.
constexpr uint64_t kMaxDateText = 64;
// The EXIF block of a PNG or WebP is read into memory; real ones are a few kilobytes, and a
// larger one is skipped rather than trusted.
constexpr uint64_t kMaxExifBlock = 1 << 20;
// Chunks and segments walked before giving up: a JPEG's EXIF comes first, and a PNG written in
// small IDAT chunks has a few thousand; a crafted file cannot make the walk run on.
constexpr int kMaxWalk = 1 << 16;

using cli::Fd;

std::optional<std::string> readAt(int fd, uint64_t offset, uint64_t len) {
  if (offset > static_cast<uint64_t>(INT64_MAX) - len) return std::nullopt;
  std::string out(len, '\0');
  const ssize_t got = cli::ReadFullAt(fd, out.data(), len, static_cast<int64_t>(offset));
  if (got < 0 || static_cast<uint64_t>(got) != len) return std::nullopt;
  return out;
}

// The directory at offset, its entries decoded with the block's byte order; nothing when it is
// cut short.
std::vector<IfdEntry> readIfd(const ByteFetch& fetch, bool big, uint64_t offset) {
  auto head = fetch(offset, 2);
  if (!head) return {};
  uint64_t count = TiffReader(std::string_view(), big).U16(reinterpret_cast<const uint8_t*>(head->data()));
  if (count > kMaxIfdEntries) count = kMaxIfdEntries;
  // Two bytes of count, then 12 per entry: 3 entries need 38 bytes, and the cap holds the read to
  // 49,154.
  auto block = fetch(offset, 2 + 12 * count);
  if (!block) return {};
  return TiffReader(*block, big).Ifd(0);
}

std::optional<TakenTime> dateOf(const ByteFetch& fetch, bool big, const IfdEntry& e) {
  if (e.typ != kTypeASCII || e.count == 0) return std::nullopt;
  uint64_t len = std::min<uint64_t>(e.count, kMaxDateText);
  std::string text;
  // A value of up to 4 bytes sits in the entry itself; for a longer one, such as a 20-byte date,
  // the entry holds the offset where it is stored.
  if (e.count <= 4) {
    text.assign(reinterpret_cast<const char*>(e.raw.data()), len);
  } else {
    TiffReader order(std::string_view(), big);
    auto got = fetch(order.U32(e.raw.data()), len);
    if (!got) return std::nullopt;
    text = std::move(*got);
  }
  if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return ParseExifTime(cli::TrimSpace(text));
}

// Walks the marker segments from just behind the two-byte start marker. The first segment with an
// Exif lead decides the result, even when no date is found in it.
std::optional<TakenTime> fromJPEG(int fd) {
  uint64_t pos = 2;
  for (int walked = 0; walked < kMaxWalk; ++walked) {
    auto head = readAt(fd, pos, 4);
    if (!head || static_cast<uint8_t>((*head)[0]) != 0xFF) return std::nullopt;
    auto marker = static_cast<uint8_t>((*head)[1]);
    if (marker == 0xFF) {  // fill byte before a marker
      pos += 1;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end of image, start of scan
    // These markers stand alone, without a length field, so only their two bytes are skipped.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    uint64_t len = static_cast<uint8_t>((*head)[2]) << 8 | static_cast<uint8_t>((*head)[3]);
    if (len < 2) return std::nullopt;
    if (marker == 0xE1 && len >= 2 + 6) {
      auto body = readAt(fd, pos + 4, len - 2);
      if (!body) return std::nullopt;
      if (body->compare(0, 6, std::string_view("Exif\0\0", 6)) == 0) {
        std::string tiff = body->substr(6);
        return TakenFromTIFF([&tiff](uint64_t off, uint64_t n) -> std::optional<std::string> {
          // n is compared with what is left behind off, because off + n could wrap.
          if (off > tiff.size() || n > tiff.size() - off) return std::nullopt;
          return tiff.substr(off, n);
        });
      }
    }
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
    // followed by one at 20.
    pos += 2 + len;
  }
  return std::nullopt;
}

// The date from an EXIF block held in memory, with or without the "Exif\0\0" lead some writers put
// in front of it.
std::optional<TakenTime> fromBlock(std::string block) {
  if (block.compare(0, 6, std::string_view("Exif\0\0", 6)) == 0) block.erase(0, 6);
  return TakenFromTIFF([&block](uint64_t off, uint64_t n) -> std::optional<std::string> {
    if (off > block.size() || n > block.size() - off) return std::nullopt;
    return block.substr(off, n);
  });
}

std::optional<TakenTime> fromPNG(int fd) {
  uint64_t pos = 8;
  for (int walked = 0; walked < kMaxWalk; ++walked) {
    auto head = readAt(fd, pos, 8);
    if (!head) return std::nullopt;
    uint64_t len = cli::DecodeBE32(head->data());
    std::string_view type = std::string_view(*head).substr(4, 4);
    if (type == "IEND") return std::nullopt;
    if (type == "eXIf") {
      if (len > kMaxExifBlock) return std::nullopt;
      auto data = readAt(fd, pos + 8, len);
      if (!data) return std::nullopt;
      return fromBlock(std::move(*data));
    }
    // Length, type and CRC take 12 bytes around the data: a 13-byte IHDR at 8 puts the next chunk
    // at 33.
    pos += 12 + len;
  }
  return std::nullopt;
}

std::optional<TakenTime> fromWebP(int fd) {
  uint64_t pos = 12;
  for (int walked = 0; walked < kMaxWalk; ++walked) {
    auto head = readAt(fd, pos, 8);
    if (!head) return std::nullopt;
    uint64_t len = cli::DecodeLE32(head->data() + 4);
    if (std::string_view(*head).substr(0, 4) == "EXIF") {
      if (len > kMaxExifBlock) return std::nullopt;
      auto data = readAt(fd, pos + 8, len);
      if (!data) return std::nullopt;
      return fromBlock(std::move(*data));
    }
    // Chunk data is padded to an even size that the length field leaves out: 5 bytes of data
    // advance pos by 8 + 5 + 1 = 14.
    pos += 8 + len + (len & 1);
  }
  return std::nullopt;
}

}  // namespace

// The first directory can hold DateTime and a pointer to the Exif directory, where
// DateTimeOriginal is looked for. The first DateTime that parses is kept as the fallback during
// that search.
std::optional<TakenTime> TakenFromTIFF(const ByteFetch& fetch) {
  auto header = fetch(0, 8);
  if (!header) return std::nullopt;
  bool big;
  if (header->compare(0, 2, "II") == 0) {
    big = false;
  } else if (header->compare(0, 2, "MM") == 0) {
    big = true;
  } else {
    return std::nullopt;
  }
  TiffReader order(std::string_view(), big);
  const auto* h = reinterpret_cast<const uint8_t*>(header->data());
  if (order.U16(h + 2) != 42) return std::nullopt;

  std::optional<TakenTime> modified;
  uint64_t exifAt = 0;
  for (const IfdEntry& e : readIfd(fetch, big, order.U32(h + 4))) {
    if (e.tag == kTagDateTime && !modified) modified = dateOf(fetch, big, e);
    // Only a single four-byte value is taken as the pointer, as it then lies in the entry's own
    // raw bytes. 0 stands for no pointer.
    if (e.tag == kTagExifIFD && e.count == 1 && TiffTypeSize(e.typ) == 4) exifAt = order.U32(e.raw.data());
  }
  if (exifAt != 0) {
    for (const IfdEntry& e : readIfd(fetch, big, exifAt)) {
      if (e.tag != kTagDateTimeOriginal) continue;
      if (auto t = dateOf(fetch, big, e)) return t;
    }
  }
  return modified;
}

std::optional<TakenTime> PhotoTaken(cli::FileSystem& fs, const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  int raw = cli::OpenExpectingFile(fs, path, O_NOFOLLOW);
  if (raw < 0) return std::nullopt;
  Fd fd(raw);
  struct stat st;
  if (fs.Fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  auto head = readAt(fd.get(), 0, 12);
  if (!head) return std::nullopt;
  std::string_view h = *head;
  if (h.substr(0, 2) == "\xFF\xD8") return fromJPEG(fd.get());
  if (h.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return fromPNG(fd.get());
  if (h.substr(0, 4) == "RIFF" && h.substr(8, 4) == "WEBP") return fromWebP(fd.get());
  if (h.substr(0, 4) == std::string_view("II*\0", 4) || h.substr(0, 4) == std::string_view("MM\0*", 4)) {
    int f = fd.get();
    return TakenFromTIFF([f](uint64_t off, uint64_t n) { return readAt(f, off, n); });
  }
  return std::nullopt;
}

}  // namespace brindle::images
