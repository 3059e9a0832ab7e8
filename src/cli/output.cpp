/*
 * Works out where a command's result goes and puts it there without showing a half-written file
 * under the final name. Output::Path picks a name and refuses one that would overwrite an input
 * or, without force, an existing entry. WriteFile then creates missing folders, writes a temporary
 * file beside the target and renames it into place. The naming helpers work on text alone, while
 * SameFile, Exists and IsDir ask the system.
 */
#include "cli/output.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "cli/file_system.h"
#include "cli/temp_cleanup.h"
#include "cli/text.h"

namespace brindle::cli {

std::string BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DirName(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return CleanPath(path.substr(0, slash));
}

// A name whose last dot comes first, such as .profile, is all extension, which leaves Pick an
// empty stem.
std::string Extension(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == '/') break;
    if (path[i] == '.') return std::string(path.substr(i));
  }
  return "";
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t dotdots = 0;  // leading ".." elements kept in a relative path
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view el = path.substr(i, j - i);
    i = j + 1;
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      // The first dotdots entries are kept .. elements and cannot be cancelled. So a/../../b
      // becomes ../b: the first .. removes a, the second is kept. In a rooted path the surplus is
      // dropped, and /../a becomes /a.
      if (parts.size() > dotdots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(el);
        ++dotdots;
      }
      continue;
    }
    parts.push_back(el);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return CleanPath(name);
  if (name.empty()) return CleanPath(dir);
  std::string s(dir);
  s += '/';
  s += name;
  return CleanPath(s);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  // Comparing text first lets two spellings of a file that does not exist yet match; device and
  // inode then catch links to one file.
  if (CleanPath(a) == CleanPath(b)) return true;
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int OpenLongPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags, 0);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  size_t last = path.find_last_not_of('/');
  if (last == std::string::npos) return -1;
  size_t nameStart = path.rfind('/', last);
  if (nameStart == std::string::npos) return -1;  // one name too long: nothing to split
  int at = AT_FDCWD;
  if (path[0] == '/') {
    at = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return -1;
  }
  size_t i = 0;
  while (i <= nameStart) {
    size_t j = path.find('/', i);
    if (j == std::string::npos || j > nameStart) j = nameStart;
    if (j > i) {
      std::string part = path.substr(i, j - i);
      // Each folder is opened relative to the one before, so no single call gets the full path.
      int next = ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      // close may change errno, so the value from openat is saved across it.
      int e = errno;
      if (at != AT_FDCWD) ::close(at);
      if (next < 0) {
        errno = e;
        return -1;
      }
      at = next;
    }
    i = j + 1;
  }
  fd = ::openat(at, path.substr(nameStart + 1).c_str(), flags, 0);
  int e = errno;
  if (at != AT_FDCWD) ::close(at);
  errno = e;
  return fd;
}

Result<std::string> ReadFile(const std::string& path) {
  int fd = Files().Open(path, 0);
  if (fd < 0) return PathFail("open", path);
  struct stat st;
  std::string out;
  size_t expect = 0;
  if (fstat(fd, &st) == 0) {
    // A folder can be opened for reading, so it is turned away here rather than at the first read.
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return Fail(Error::Path("read", path, EISDIR));
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) expect = static_cast<size_t>(st.st_size);
  }
  auto readInto = [&](char* buf, size_t n) -> ssize_t {
    for (;;) {
      ssize_t got = ::read(fd, buf, n);
      if (got >= 0 || errno != EINTR) return got;
    }
  };
  // A regular file of known size is read straight into a buffer of that size; a small probe
  // then confirms the end (or finds that the file grew).
  size_t len = 0;
  size_t want = expect > 0 ? expect : size_t{1} << 16;
  out.reserve(want);
  if (want >= (size_t{4} << 20)) {
    // Ask for huge pages before the buffer is first touched: a large file then costs a few
    // hundred page faults instead of one per 4 KiB.
    auto start = (reinterpret_cast<uintptr_t>(out.data()) + 0x1FFFFF) & ~uintptr_t{0x1FFFFF};
    // stop rounds down to a 2 MiB border as start rounds up, so the advice covers whole huge pages
    // inside the buffer.
    auto stop = (reinterpret_cast<uintptr_t>(out.data()) + want) & ~uintptr_t{0x1FFFFF};
    if (stop > start) madvise(reinterpret_cast<void*>(start), stop - start, MADV_HUGEPAGE);
  }
  out.resize(want);
  for (;;) {
    if (len == out.size()) {
      char probe[4096];
      ssize_t n = readInto(probe, sizeof probe);
      if (n < 0) {
        int e = errno;
        ::close(fd);
        return Fail(Error::Path("read", path, e));
      }
      if (n == 0) break;
      // Doubling keeps repeated growth cheap, and the second term makes room when the probe is
      // larger: 100 bytes plus a full probe gives 4196.
      out.resize(std::max(out.size() * 2, out.size() + static_cast<size_t>(n)));
      std::memcpy(out.data() + len, probe, static_cast<size_t>(n));
      len += static_cast<size_t>(n);
      continue;
    }
    ssize_t n = readInto(out.data() + len, out.size() - len);
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return Fail(Error::Path("read", path, e));
    }
    if (n == 0) break;
    len += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(len);
  return out;
}

bool Output::IntoFolder() const {
  if (out.empty()) return false;
  if (IsDir(out)) return true;
  // A name ending in a separator counts as a folder before it exists; WriteFile creates it later.
  return out.back() == '/' || out.back() == '\\';
}

Result<std::string> Output::Pick(const std::string& input, std::string_view tag, std::string_view ext) const {
  std::string base = BaseName(input);
  std::string stem = base.substr(0, base.size() - Extension(base).size());
  if (!out.empty() && IntoFolder()) {
    // Inside a chosen folder the tag is left out unless the result would land on the input:
    // photo.png with tag -small and extension .jpg gives photo.jpg here, but photo-small.jpg when
    // no -o is given.
    std::string candidate = JoinPath(out, stem + std::string(ext));
    if (!SameFile(candidate, input)) return candidate;
    return JoinPath(out, stem + std::string(tag) + std::string(ext));
  }
  if (!out.empty()) {
    // Several results under one file name would replace one another.
    if (inputs.size() < 2) return out;
    return Usagef("with several inputs, -o must be a folder (%s is not one)", out.c_str());
  }
  return JoinPath(DirName(input), stem + std::string(tag) + std::string(ext));
}

Status Output::Check(const std::string& path) const {
  // Inputs are checked before force is looked at, so force cannot permit replacing one.
  for (const auto& in : inputs) {
    if (in == "-") continue;
    if (SameFile(path, in)) return Errorf("%s would overwrite an input; choose another -o", path.c_str());
  }
  if (Exists(path) && !force) return Errorf("%s already exists (use --force to replace it)", path.c_str());
  return {};
}

Result<std::string> Output::Path(const std::string& input, std::string_view tag, std::string_view ext) const {
  auto p = Pick(input, tag, ext);
  if (!p) return p;
  if (auto st = Check(*p); !st) return Fail(st.error());
  return p;
}

namespace {

Status mkdirAll(const std::string& dir) {
  struct stat st;
  if (Files().Stat(dir, &st, true) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(Error::Path("mkdir", dir, ENOTDIR));
  }
  std::string parent = DirName(dir);
  // Missing parents are made first. The recursion ends at ., / or the nearest folder that exists.
  if (parent != dir && parent != "." && parent != "/") {
    if (auto s = mkdirAll(parent); !s) return s;
  }
  // EEXIST is accepted because another process may create the folder after the Stat above.
  if (Files().MakeDir(dir, 0755) != 0 && errno != EEXIST) return PathFail("mkdir", dir);
  return {};
}

uint64_t randomNumber() {
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
    static std::mt19937_64 gen(std::random_device{}());
    v = gen();
  }
  // Keeps at most ten decimal digits. Numbers may repeat, so WriteFile tries again when a name is
  // taken.
  return v % 10000000000ULL;
}

// Writes into an fd it owns until Close().
class FileSink : public Sink {
 public:
  // The 1 MiB buffer means fewer system calls; closing fd is left to WriteFile.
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
    // A taken name is the one failure that a new number can cure.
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
    // fd is -1 once close has been tried below, so a late failure does not close a number that may
    // have been reused.
    if (fd >= 0) ::close(fd);
    Files().RemoveTemp(tmp);
    inFlight.Release();
    ::close(dirFd);
    return Fail(std::move(e));
  };
  {
    FileSink sink(fd, path);
    if (auto s = write(sink); !s) return fail(s.error());
    // The sink's destructor would flush too, but it drops the Status, and a full disk would pass
    // for success.
    if (auto s = sink.Flush(); !s) return fail(s.error());
  }
  // The file was created with 0600 and gets its final mode after the content is in: a umask of 027
  // gives 0640.
  if (::fchmod(fd, 0644 & ~ProcessUmask()) != 0) return fail(Error::Path("chmod", path, errno));
  // Replacing a file: its new bytes reach the disk before the old ones are let go, so a power
  // loss leaves the old file or the new one, never an empty one. A new name needs no such wait.
  if (Exists(path) && ::fsync(fd) != 0) return fail(Error::Path("write", path, errno));
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail(Error::Path("close", path, errno));
  // Source and target share a folder, so the rename stays on one file system and swaps the name in
  // one step.
  if (Files().Rename(tmp, path) != 0) return fail(Error::Path("rename", path, errno));
  inFlight.Release();
  ::close(dirFd);
  return {};
}

Status SaveBytes(const std::string& path, std::string_view bytes) {
  return WriteFile(path, [&](Sink& s) { return s.Write(bytes); });
}

}  // namespace brindle::cli
