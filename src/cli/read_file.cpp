#include "cli/read_file.h"
#include "cli/run_control.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "cli/descriptor_read.h"
#include "cli/file_system.h"

namespace brindle::cli {

Result<std::string> ReadFile(FileSystem& fs, const std::string& path, size_t limit) {
  int fd = fs.Open(path, 0);
  if (fd < 0) return fs.PathFail("open", path);
  struct stat st;
  std::string out;
  size_t expect = 0;
  if (fs.Fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return Fail(fs.PathError("read", path, EISDIR));
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) expect = static_cast<size_t>(st.st_size);
  }
  if (expect > limit) {
    ::close(fd);
    return Fail(fs.PathError("read", path, EFBIG));
  }
  auto readInto = [&](char* buf, size_t n) { return ReadSome(fd, buf, n); };
  // A regular file of known size is read straight into a buffer of that size; a small probe
  // then confirms the end (or finds that the file grew).
  size_t len = 0;
  size_t want = expect > 0 ? expect : size_t{1} << 16;
  out.reserve(want);
  if (want >= (size_t{4} << 20)) {
    // Ask for huge pages before the buffer is first touched: a large file then costs a few
    // hundred page faults instead of one per 4 KiB.
    auto start = (reinterpret_cast<uintptr_t>(out.data()) + 0x1FFFFF) & ~uintptr_t{0x1FFFFF};
    auto stop = (reinterpret_cast<uintptr_t>(out.data()) + want) & ~uintptr_t{0x1FFFFF};
    if (stop > start) madvise(reinterpret_cast<void*>(start), stop - start, MADV_HUGEPAGE);
  }
  out.resize(want);
  for (;;) {
    if (StopRequested()) {
      ::close(fd);
      return Fail(Stopped());
    }
    if (len == out.size()) {
      char probe[4096];
      ssize_t n = readInto(probe, sizeof probe);
      if (n < 0) {
        int e = errno;
        ::close(fd);
        return Fail(fs.PathError("read", path, e));
      }
      if (n == 0) break;
      if (static_cast<size_t>(n) > limit - len) {
        ::close(fd);
        return Fail(fs.PathError("read", path, EFBIG));
      }
      out.resize(std::max(out.size() * 2, out.size() + static_cast<size_t>(n)));
      std::memcpy(out.data() + len, probe, static_cast<size_t>(n));
      len += static_cast<size_t>(n);
      continue;
    }
    ssize_t n = readInto(out.data() + len, out.size() - len);
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return Fail(fs.PathError("read", path, e));
    }
    if (n == 0) break;
    len += static_cast<size_t>(n);
    if (len > limit) {
      ::close(fd);
      return Fail(fs.PathError("read", path, EFBIG));
    }
  }
  ::close(fd);
  out.resize(len);
  return out;
}

}  // namespace brindle::cli
