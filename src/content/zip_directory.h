// A small reader of ZIP archives for content detection and for the text of office documents: the
// entry names from the central directory (ZIP64 included), and the first bytes or the whole
// content of one entry, stored or deflated. It reads
// through random access and trusts nothing in the archive: every offset, size and count is
// checked against the file and against the limits below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "content/detect.h"

namespace brindle::content {

// The directory is read whole into memory; real archives with a directory this large hold
// millions of entries, far beyond anything a document format needs.
inline constexpr uint64_t kMaxZipDirectorySize = 64u << 20;
// The end record sits in the last 22 bytes plus a comment of at most 65535 bytes.
inline constexpr size_t kZipEndSearch = 22 + 65535;

struct ZipEntry {
  std::string name;  // as stored, without any decoding
  uint16_t flags = 0;
  uint16_t method = 0;  // 0 stored, 8 deflated; others are not read
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t localOffset = 0;  // where the entry's local header starts
};

// The entries of the archive of `size` bytes, in directory order. Fails when there is no end
// record, the directory does not lie inside the file, or one of its records is damaged.
cli::Result<std::vector<ZipEntry>> ReadZipDirectory(ReaderAt& file, int64_t size);

// Up to `max` bytes from the start of the entry's content, decompressed. Fails for an encrypted
// entry, a method other than stored or deflate, a damaged local header or deflate stream; a
// stream that ends early gives what it held.
cli::Result<std::string> ReadZipEntryStart(ReaderAt& file, int64_t size, const ZipEntry& entry, size_t max);

// The whole content of the entry, decompressed, handed to emit a block at a time. Fails like
// ReadZipEntryStart, and also when a deflate stream ends early; stops at emit's first error and
// returns it (a caller caps what an entry may inflate to there).
cli::Status ReadZipEntry(ReaderAt& file, int64_t size, const ZipEntry& entry,
                         const std::function<cli::Status(std::string_view)>& emit);

}  // namespace brindle::content
