// What the confined file system does the same way on every system: owning the descriptors of
// the allowed folders, recording what a call wrote and what was refused, the words for those
// refusals, refusing writes when read-only, and Stat (see confined.h; opening and checking paths
// is in confined_<system>.cpp).
#include "mcp/confined.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "cli/atomic_write.h"
#include "cli/paths.h"
#include "mcp/policy.h"

namespace brindle::mcp {

ConfinedFileSystem::ConfinedFileSystem() : record_(std::make_unique<Record>()) {}

ConfinedFileSystem::ConfinedFileSystem(ConfinedFileSystem&& other) noexcept
    : roots_(std::move(other.roots_)),
      readOnly_(other.readOnly_),
      overwrite_(other.overwrite_),
      record_(std::move(other.record_)) {
  other.roots_.clear();
}

ConfinedFileSystem& ConfinedFileSystem::operator=(ConfinedFileSystem&& other) noexcept {
  if (this != &other) {
    closeAll();
    roots_ = std::move(other.roots_);
    readOnly_ = other.readOnly_;
    overwrite_ = other.overwrite_;
    record_ = std::move(other.record_);
    other.roots_.clear();
  }
  return *this;
}

ConfinedFileSystem::~ConfinedFileSystem() { closeAll(); }

void ConfinedFileSystem::closeAll() {
  for (auto& r : roots_) {
    if (r.fd >= 0) ::close(r.fd);
  }
  roots_.clear();
}

void ConfinedFileSystem::closeKeepErrno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

std::string ConfinedFileSystem::absolute(const std::string& path) const {
  auto abs = Absolute(path, roots_.empty() ? std::string() : roots_[0].path);
  return abs ? *abs : cli::CleanPath(path);
}

bool ConfinedFileSystem::insideAny(const std::string& path) const {
  return std::any_of(roots_.begin(), roots_.end(), [&](const Root& r) { return Inside(r.path, path); });
}

int ConfinedFileSystem::refuse(const std::string& path, Refusal why, int err) const {
  {
    std::lock_guard<std::mutex> lock(record_->mu);
    record_->refused[path] = why;
    ++record_->refusals;
  }
  errno = err;
  return -1;
}

bool ConfinedFileSystem::refuseWrite() const {
  if (!readOnly_) return false;
  errno = EROFS;
  return true;
}

namespace {

bool temporary(const std::string& path) { return cli::BaseName(path).rfind(cli::kTempPrefix, 0) == 0; }

}  // namespace

void ConfinedFileSystem::noteWritten(const std::string& path) {
  if (temporary(path)) return;
  std::string abs = absolute(path);
  std::lock_guard<std::mutex> lock(record_->mu);
  auto& w = record_->written;
  w.erase(std::remove(w.begin(), w.end(), abs), w.end());
  w.push_back(std::move(abs));
}

void ConfinedFileSystem::noteGone(const std::string& path) {
  std::string abs = absolute(path);
  std::lock_guard<std::mutex> lock(record_->mu);
  auto& w = record_->written;
  w.erase(std::remove(w.begin(), w.end(), abs), w.end());
}

std::vector<std::string> ConfinedFileSystem::TakeWritten() {
  std::lock_guard<std::mutex> lock(record_->mu);
  return std::exchange(record_->written, {});
}

std::map<std::string, Refusal> ConfinedFileSystem::TakeRefusals() {
  std::lock_guard<std::mutex> lock(record_->mu);
  return std::exchange(record_->refused, {});
}

size_t ConfinedFileSystem::refusals() const {
  std::lock_guard<std::mutex> lock(record_->mu);
  return record_->refusals;
}

std::string ConfinedFileSystem::Cause(const std::string& path, int err) const {
  {
    std::lock_guard<std::mutex> lock(record_->mu);
    auto it = record_->refused.find(path);
    if (it != record_->refused.end()) {
      switch (it->second) {
        case Refusal::kOutside:
          return "it leads outside the folders this server may use (through a link or \"..\"), so it was not "
                 "opened";
        case Refusal::kAbsoluteLink:
          return "it goes through a link with an absolute target; this server follows only links with a "
                 "relative target, also to places inside its folders, so it was not opened";
        case Refusal::kNotFile:
          return "not a regular file; this server opens only files and folders, never pipes, devices or "
                 "sockets";
        case Refusal::kChanged:
          return "it was replaced by another file while it was being opened, so it was not read";
      }
    }
  }
  if (err == EROFS && readOnly_) return "this server was started with --read-only and writes no files";
  return std::strerror(err);
}

std::string ConfinedFileSystem::ReplaceRefusal(const std::string& path) const {
  if (overwrite_) return path + " already exists and was not replaced";
  return path + " already exists; this server was started without --overwrite, so it does not replace files";
}

std::string ConfinedFileSystem::OverInputRefusal(const std::string& path) const {
  return path + " would overwrite an input; give another output";
}

int ConfinedFileSystem::Stat(const std::string& path, struct stat* st, bool follow) {
  int fd = openBeneath(path, O_PATH | (follow ? 0 : O_NOFOLLOW), 0);
  if (fd < 0) return -1;
  int rc = fstat(fd, st);
  closeKeepErrno(fd);
  return rc;
}

// The calls on one name in a folder held open, the same on both systems.

bool ConfinedFileSystem::oneName(const std::string& name) const {
  if (!name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos)
    return true;
  {
    std::lock_guard<std::mutex> lock(record_->mu);
    ++record_->refusals;
  }
  errno = EACCES;
  return false;
}

int ConfinedFileSystem::StatAt(int dirFd, const std::string& name, struct stat* st) {
  if (!oneName(name)) return -1;
  return cli::FileSystem::StatAt(dirFd, name, st);
}

int ConfinedFileSystem::OpenExistingForWriteAt(int, const std::string&) {
  {
    std::lock_guard<std::mutex> lock(record_->mu);
    ++record_->refusals;
  }
  errno = EPERM;
  return -1;
}

void ConfinedFileSystem::Placed(const std::string& path) { noteWritten(path); }

int ConfinedFileSystem::CreateTempAt(int dirFd, const std::string& name, mode_t mode) {
  if (refuseWrite() || !oneName(name)) return -1;
  return cli::FileSystem::CreateTempAt(dirFd, name, mode);
}

int ConfinedFileSystem::RenameAt(int dirFd, const std::string& from, const std::string& to, bool replace) {
  if (refuseWrite() || !oneName(from) || !oneName(to)) return -1;
  return cli::FileSystem::RenameAt(dirFd, from, to, replace);
}

int ConfinedFileSystem::RemoveAt(int dirFd, const std::string& name) {
  if (!oneName(name)) return -1;
  return cli::FileSystem::RemoveAt(dirFd, name);
}

}  // namespace brindle::mcp
