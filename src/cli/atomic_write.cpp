#include "cli/atomic_write.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "cli/file_system.h"
#include "cli/paths.h"
#include "cli/temp_cleanup.h"

namespace brindle::cli {

namespace {

Status mkdirAll(const std::string& dir) {
  struct stat st;
  if (Files().Stat(dir, &st, true) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(Error::Path("mkdir", dir, ENOTDIR));
  }
  std::string parent = DirName(dir);
  if (parent != dir && parent != "." && parent != "/") {
    if (auto s = mkdirAll(parent); !s) return s;
  }
  if (Files().MakeDir(dir, 0755) != 0 && errno != EEXIST) return PathFail("mkdir", dir);
  return {};
}

uint64_t randomNumber() {
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
    static std::mt19937_64 gen(std::random_device{}());
    v = gen();
  }
  return v % 10000000000ULL;
}

// Writes into an fd it owns until Close().
class FileSink : public Sink {
 public:
  FileSink(int fd, std::string name) : inner_(fd, std::move(name), 1 << 20) {}
  Status Write(std::string_view data) override { return inner_.Write(data); }
  Status Flush() override { return inner_.Flush(); }

 private:
  FdSink inner_;
};

}  // namespace

Status WriteFile(const std::string& path, const std::function<Status(Sink&)>& write) {
  std::string dir = DirName(path);
  if (auto s = mkdirAll(dir); !s) return s;
  // The folder stays open for the whole write, so that a signal handler can remove the temporary
  // file by its short name. Creating, renaming and removing go through the file system in force,
  // which confines them inside the assistant server.
  int dirFd = Files().Open(dir, O_DIRECTORY);
  if (dirFd < 0) return PathFail("open", dir);
  std::string tmpName, tmp;
  int fd = -1;
  for (int tries = 0; tries < 10000; ++tries) {
    tmpName = kTempPrefix + std::to_string(randomNumber());
    tmp = JoinPath(dir, tmpName);
    fd = Files().CreateTemp(tmp, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) {
    int e = errno;
    ::close(dirFd);
    return Fail(Error::Path("open", path, e));
  }
  InFlightFile inFlight(dirFd, tmpName);
  // Errors name the file the user asked for; the temporary name means nothing to them.
  auto fail = [&](Error e) -> Status {
    if (fd >= 0) ::close(fd);
    Files().RemoveTemp(tmp);
    inFlight.Release();
    ::close(dirFd);
    return Fail(std::move(e));
  };
  {
    FileSink sink(fd, path);
    if (auto s = write(sink); !s) return fail(s.error());
    if (auto s = sink.Flush(); !s) return fail(s.error());
  }
  if (::fchmod(fd, 0644 & ~ProcessUmask()) != 0) return fail(Error::Path("chmod", path, errno));
  // Replacing a file: its new bytes reach the disk before the old ones are let go, so a power
  // loss leaves the old file or the new one, never an empty one. A new name needs no such wait.
  if (Exists(path) && ::fsync(fd) != 0) return fail(Error::Path("write", path, errno));
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail(Error::Path("close", path, errno));
  if (Files().Rename(tmp, path) != 0) return fail(Error::Path("rename", path, errno));
  inFlight.Release();
  ::close(dirFd);
  return {};
}

Status SaveBytes(const std::string& path, std::string_view bytes) {
  return WriteFile(path, [&](Sink& s) { return s.Write(bytes); });
}

}  // namespace brindle::cli
