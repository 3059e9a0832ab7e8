#include "cli/atomic_write.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "cli/descriptor_io.h"
#include "cli/fd.h"
#include "cli/file_system.h"
#include "cli/format.h"
#include "cli/paths.h"
#include "cli/temp_cleanup.h"

namespace brindle::cli {

namespace {

Status mkdirAll(FileSystem& fs, const std::string& dir) {
  struct stat st;
  if (fs.Stat(dir, &st, true) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(fs.PathError("mkdir", dir, ENOTDIR));
  }
  std::string parent = DirName(dir);
  if (parent != dir && parent != "." && parent != "/") {
    if (auto s = mkdirAll(fs, parent); !s) return s;
  }
  if (fs.MakeDir(dir, 0755) != 0 && errno != EEXIST) return fs.PathFail("mkdir", dir);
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

// The buffer of a file's writer: the writes of a large output go out a megabyte at a time.
constexpr size_t kWriteBuffer = size_t{1} << 20;

bool kept(const WriteRules& rules, const struct stat& st) {
  FileIdentity id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return std::binary_search(rules.keep.begin(), rules.keep.end(), id);
}

// How the target is written when it is not made new.
enum class InPlace {
  kNo,
  kNode,    // a terminal, device or pipe, opened by its name
  kStdout,  // a link to this process's own standard output (/dev/stdout when it is a file)
  kStderr,
};

bool sameNode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Which of the process's own output streams the node reached is, if any.
InPlace ownStream(const struct stat& reached) {
  struct stat st;
  if (::fstat(1, &st) == 0 && sameNode(st, reached)) return InPlace::kStdout;
  if (::fstat(2, &st) == 0 && sameNode(st, reached)) return InPlace::kStderr;
  return InPlace::kNo;
}

// Writes into the terminal, device or pipe at name, or into one of the process's own streams,
// which stays what it is.
Status writeInPlace(FileSystem& fs, int dirFd, const std::string& name, const std::string& path, InPlace how,
                    const std::function<Status(Sink&)>& write) {
  int fd = -1;
  if (how == InPlace::kStdout || how == InPlace::kStderr) {
    // Written where the stream stands, as the shell's redirection set it up.
    fd = ::dup(how == InPlace::kStdout ? 1 : 2);
    if (fd < 0) return fs.PathFail("open", path);
  } else {
    fd = fs.OpenExistingForWriteAt(dirFd, name);
    if (fd < 0) return fs.PathFail("open", path);
    struct stat st;
    // What was opened is judged, not what was looked at before: had a regular file taken the
    // name meanwhile, writing into it would change it in place.
    if (fs.Fstat(fd, &st) != 0 || !WrittenInPlace(st.st_mode)) {
      ::close(fd);
      return Fail(TakenError(fs, path));
    }
  }
  Status result;
  {
    FdSink sink(fd, path, kWriteBuffer);
    result = write(sink);
    if (result) result = sink.Flush();
  }
  if (::close(fd) != 0 && result) result = Fail(fs.PathError("close", path, errno));
  return result;
}

// What stands under name before anything is written: nothing (false), a node written in place
// (*inPlace), or a regular file that the rules let be replaced. Anything else is an error.
Result<bool> judgeTarget(FileSystem& fs, int dirFd, const std::string& name, const std::string& path,
                         const WriteRules& rules, InPlace* inPlace) {
  *inPlace = InPlace::kNo;
  struct stat st;
  if (fs.StatAt(dirFd, name, &st) != 0) {
    if (errno == ENOENT) return false;
    return Fail(fs.PathError("stat", path, errno));
  }
  if (S_ISLNK(st.st_mode)) {
    // A link is followed only to a terminal, a device or a pipe, or to this process's own
    // output (/dev/stdout redirected to a file); it is never replaced by a file.
    struct stat target;
    if (fs.Stat(path, &target, true) == 0) {
      if (WrittenInPlace(target.st_mode)) {
        *inPlace = InPlace::kNode;
        return true;
      }
      if ((*inPlace = ownStream(target)) != InPlace::kNo) return true;
    }
    return Fail(NotAFileError(path, "symbolic link"));
  }
  if (WrittenInPlace(st.st_mode)) {
    *inPlace = InPlace::kNode;
    return true;
  }
  if (const char* kind = UnwritableKind(st.st_mode)) return Fail(NotAFileError(path, kind));
  if (kept(rules, st)) return Fail(InputError(fs, path));
  if (!rules.replace) return Fail(TakenError(fs, path));
  return true;
}

// The last step of a write: the temporary file takes the target's name. Without replace the
// kernel refuses a name that is taken; with it, what is there at this moment must be a regular
// file that is not one to keep.
Status putInPlace(FileSystem& fs, int dirFd, const std::string& tmpName, const std::string& name,
                  const std::string& path, const WriteRules& rules) {
  if (rules.replace) {
    struct stat st;
    if (fs.StatAt(dirFd, name, &st) == 0) {
      if (const char* kind = UnwritableKind(st.st_mode)) return Fail(NotAFileError(path, kind));
      if (WrittenInPlace(st.st_mode))
        return Fail(NotAFileError(path, S_ISFIFO(st.st_mode) ? "pipe" : "device"));
      if (kept(rules, st)) return Fail(InputError(fs, path));
    }
  }
  if (fs.RenameAt(dirFd, tmpName, name, rules.replace) == 0) {
    fs.Placed(path);
    return {};
  }
  if (errno == EEXIST) return Fail(TakenError(fs, path));
  return Fail(fs.PathError("rename", path, errno));
}

}  // namespace

// The file system words these: on the command line they point to --force and -o, in the
// assistant server to the way its caller can get past them.
Error TakenError(const FileSystem& fs, const std::string& path) {
  return Error::Plain(fs.ReplaceRefusal(path));
}

Error InputError(const FileSystem& fs, const std::string& path) {
  return Error::Plain(fs.OverInputRefusal(path));
}

Error NotAFileError(const std::string& path, const char* kind) {
  return Error::Plain(Format("%s is a %s, not a file; nothing was written there", path.c_str(), kind));
}

const char* UnwritableKind(unsigned mode) {
  if (S_ISREG(mode) || WrittenInPlace(mode)) return nullptr;
  if (S_ISDIR(mode)) return "folder";
  if (S_ISLNK(mode)) return "symbolic link";
#ifdef S_ISSOCK
  if (S_ISSOCK(mode)) return "socket";
#endif
#ifdef S_ISBLK
  if (S_ISBLK(mode)) return "block device";
#endif
  return "special file";
}

bool WrittenInPlace(unsigned mode) { return S_ISCHR(mode) || S_ISFIFO(mode); }

bool IsOwnOutput(const struct stat& st) { return ownStream(st) != InPlace::kNo; }

Status WriteFile(FileSystem& fs, const std::string& path, const std::function<Status(Sink&)>& write,
                 const WriteRules& rules) {
  std::string dir = DirName(path);
  std::string name = BaseName(path);
  if (name.empty() || name == "." || name == ".." || name == "/") {
    return Fail(fs.PathError("open", path, EISDIR));
  }
  // The folder stays open for the whole write: the temporary file is made, renamed and, on a
  // failure or a signal, removed inside it, so a folder renamed away or replaced by a link
  // meanwhile cannot send the file elsewhere or leave it behind. Every call goes through fs,
  // which confines it inside the assistant server. (In the Windows build "inside the folder" is
  // under the folder handle's final path at the moment of each call, src/port: a folder renamed
  // away is followed, but a link put in its place between that lookup and the call is not seen.)
  int owned = -1;
  int dirFd = rules.folderFd;
  if (dirFd < 0) {
    if (auto s = mkdirAll(fs, dir); !s) return s;
    owned = dirFd = fs.Open(dir, O_DIRECTORY);
    if (dirFd < 0) return fs.PathFail("open", dir);
  }
  Fd closeFolder(owned);
  InPlace inPlace = InPlace::kNo;
  auto existing = judgeTarget(fs, dirFd, name, path, rules, &inPlace);
  if (!existing) return Fail(existing.error());
  if (inPlace != InPlace::kNo) return writeInPlace(fs, dirFd, name, path, inPlace, write);

  std::string tmpName;
  int fd = -1;
  for (int tries = 0; tries < 10000; ++tries) {
    tmpName = kTempPrefix + std::to_string(randomNumber());
    fd = fs.CreateTempAt(dirFd, tmpName, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return Fail(fs.PathError("open", path, errno));
  InFlightFile inFlight(dirFd, tmpName);
  // Errors name the file the user asked for; the temporary name means nothing to them.
  auto fail = [&](Error e) -> Status {
    if (fd >= 0) ::close(fd);
    fs.RemoveAt(dirFd, tmpName);
    inFlight.Release();
    return Fail(std::move(e));
  };
  {
    FdSink sink(fd, path, kWriteBuffer);
    if (auto s = write(sink); !s) return fail(s.error());
    if (auto s = sink.Flush(); !s) return fail(s.error());
  }
  if (::fchmod(fd, 0644 & ~ProcessUmask()) != 0) return fail(fs.PathError("chmod", path, errno));
  // Replacing a file: its new bytes reach the disk before the old ones are let go, so a power
  // loss leaves the old file or the new one, never an empty one. A new name needs no such wait.
  if (*existing && SyncToDisk(fd) != 0) return fail(fs.PathError("write", path, errno));
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail(fs.PathError("close", path, errno));
  if (auto s = putInPlace(fs, dirFd, tmpName, name, path, rules); !s) return fail(s.error());
  inFlight.Release();
  return {};
}

Status SaveBytes(FileSystem& fs, const std::string& path, std::string_view bytes, const WriteRules& rules) {
  return WriteFile(
      fs, path, [&](Sink& s) { return s.Write(bytes); }, rules);
}

}  // namespace brindle::cli
