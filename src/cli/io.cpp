#include "cli/io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/descriptor_read.h"

namespace brindle::cli {

Result<std::string> Source::ReadToEnd() {
  std::string out;
  size_t chunk = 1 << 16;
  for (;;) {
    size_t old = out.size();
    out.resize(old + chunk);
    auto n = Read(out.data() + old, chunk);
    if (!n) {
      return Fail(n.error());
    }
    // Cut back to the bytes that arrived, so the next round appends right after them even when a
    // read was short.
    out.resize(old + *n);
    if (*n == 0) break;
    if (chunk < (1 << 24)) chunk *= 2;
  }
  return out;
}

Result<size_t> FdSource::Read(char* buf, size_t n) {
  ssize_t got = ReadSome(fd_, buf, n);
  if (got >= 0) return static_cast<size_t>(got);
  return Fail(Error::Path("read", name_, errno));
}

Result<size_t> StringSource::Read(char* buf, size_t n) {
  size_t left = data_.size() - pos_;
  if (n > left) n = left;
  std::memcpy(buf, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

Status FdSink::writeRaw(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      err_ = Error::Path("write", name_, errno);
      return Fail(err_);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status FdSink::Write(std::string_view data) {
  if (failed_) return Fail(err_);
  if (buf_.size() + data.size() <= cap_) {
    buf_.append(data);
    return {};
  }
  // Older buffered bytes must leave first, or data of cap_ bytes or more would overtake them.
  if (auto st = Flush(); !st) return st;
  if (data.size() >= cap_) return writeRaw(data);
  buf_.append(data);
  return {};
}

Status FdSink::Flush() {
  if (failed_) return Fail(err_);
  if (buf_.empty()) return {};
  std::string pending;
  pending.swap(buf_);
  return writeRaw(pending);
}

}  // namespace brindle::cli
