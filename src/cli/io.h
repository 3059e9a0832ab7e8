// Byte streams for commands: Source (read) and Sink (write), backed by file descriptors or memory.
// Sinks buffer; callers Flush() when the bytes must reach their destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/error.h"

namespace brindle::cli {

class Source {
 public:
  virtual ~Source() = default;
  // Reads up to n bytes into buf; 0 means the end of the stream.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  // Reads everything that is left.
  Result<std::string> ReadToEnd();
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual Status Write(std::string_view data) = 0;
  virtual Status Flush() { return {}; }
};

// Reads a file descriptor it does not own.
class FdSource : public Source {
 public:
  explicit FdSource(int fd, std::string name = "") : fd_(fd), name_(std::move(name)) {}
  Result<size_t> Read(char* buf, size_t n) override;

 private:
  int fd_;
  std::string name_;
};

class StringSource : public Source {
 public:
  explicit StringSource(std::string data) : data_(std::move(data)) {}
  Result<size_t> Read(char* buf, size_t n) override;

 private:
  std::string data_;
  size_t pos_ = 0;
};

// Writes to a file descriptor it does not own, through a 64 KiB buffer. A write error is kept and
// returned by every later Write/Flush; name_ is used in the error's path.
class FdSink : public Sink {
 public:
  explicit FdSink(int fd, std::string name = "", size_t buffer = 1 << 16)
      : fd_(fd), name_(std::move(name)), cap_(buffer) {}
  ~FdSink() override { (void)Flush(); }
  Status Write(std::string_view data) override;
  Status Flush() override;

 private:
  Status writeRaw(std::string_view data);
  int fd_;
  std::string name_;
  size_t cap_;
  std::string buf_;
  bool failed_ = false;
  Error err_;
};

class StringSink : public Sink {
 public:
  Status Write(std::string_view data) override {
    out_.append(data);
    return {};
  }
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace brindle::cli
