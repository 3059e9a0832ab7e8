// Content type detection: tells what a file really is from its bytes (magic numbers, container
// contents, text shape), never from its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"

namespace brindle::content {

// The verdict on one file. An empty name means the content was not recognised; explain then says
// why ("the file is empty", ...). Recognised kinds have an empty explain.
struct Kind {
  std::string name;
  std::string mime;
  std::vector<std::string> exts;  // lower case, without the dot, most usual first
  std::string explain;
  // The bytes are text a reader can take in: the text family, UTF-16 with a byte-order mark, or
  // text with a few bytes that are not UTF-8 (no NUL byte in the head).
  bool text = false;
};

// Random access to the file being examined. Detection reads past the head only for ZIP
// directories and for the JSON test.
class ReaderAt {
 public:
  virtual ~ReaderAt() = default;
  // Reads up to n bytes at offset off; 0 bytes means the end of the file.
  virtual cli::Result<size_t> ReadAt(int64_t off, char* buf, size_t n) = 0;
};

// Reads an open file descriptor it does not own, with pread.
class FdReaderAt : public ReaderAt {
 public:
  explicit FdReaderAt(int fd) : fd_(fd) {}
  cli::Result<size_t> ReadAt(int64_t off, char* buf, size_t n) override;

 private:
  int fd_;
};

// Reads bytes held in memory; the bytes must outlive the reader.
class StringReaderAt : public ReaderAt {
 public:
  explicit StringReaderAt(std::string_view data) : data_(data) {}
  cli::Result<size_t> ReadAt(int64_t off, char* buf, size_t n) override;

 private:
  std::string_view data_;
};

// The head every test but the ZIP and JSON ones works on: the first min(size, kHeadSize) bytes.
// It reaches exactly to the end of the deepest signature (the ISO 9660 mark at 32769).
inline constexpr size_t kHeadSize = 32774;
// The JSON test reads whole files up to this size and no larger.
inline constexpr int64_t kMaxJSONSize = 4194304;

// Decides what the file is. file is read-only; size is its length as the open file reports it;
// head is its first min(size, kHeadSize) bytes. Never fails: any problem gives a weaker verdict.
Kind Detect(ReaderAt& file, int64_t size, std::string_view head);

// Convenience for bytes held in memory (the head is cut from them).
Kind DetectBytes(std::string_view data);

// The number of rows of the byte-signature table (rows with alternative signatures count once).
size_t SignatureRows();

}  // namespace brindle::content
