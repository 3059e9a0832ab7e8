#include "cli/output_naming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>

#include "cli/file_system.h"
#include "cli/format.h"
#include "cli/paths.h"

namespace brindle::cli {

namespace {

// Output folders held open between the check and the write. A batch rarely writes into more than
// a few; past this many the rest are opened at the time of the write, so a batch over thousands
// of folders cannot run out of descriptors.
constexpr size_t kMaxHeldFolders = 64;

// The text a path is known by within a run: absolute and cleaned where possible.
std::string key(const std::string& path) {
  if (IsAbsolutePath(path)) return CleanPath(path);
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return CleanPath(path);
  return JoinPath(cwd, path);
}

// Two inputs of one run whose results would take one path: the second is refused.
Error alreadyWritten(const std::string& path) {
  return Error::Plain(
      Format("%s was already written by an earlier input of this run; two inputs would both become it",
             path.c_str()));
}

}  // namespace

struct OutputBatch {
  std::mutex mu;
  std::set<std::string> written;      // keys of the paths written
  std::set<FileIdentity> writtenIds;  // and the files they became
  bool inputsKnown = false;
  std::vector<FileIdentity> inputIds;
  std::map<std::string, int> folders;  // folder key to descriptor
  ~OutputBatch() {
    for (auto& [k, fd] : folders) ::close(fd);
  }
};

std::shared_ptr<OutputBatch> Output::NewOutputBatch() { return std::make_shared<OutputBatch>(); }

bool Output::IntoFolder() const {
  if (out.empty()) return false;
  if (files.IsDir(out)) return true;
  return out.back() == '/' || out.back() == '\\';
}

Result<std::string> Output::Pick(const std::string& input, std::string_view tag, std::string_view ext) const {
  std::string base = BaseName(input);
  std::string stem = base.substr(0, base.size() - Extension(base).size());
  if (!out.empty() && IntoFolder()) {
    std::string candidate = JoinPath(out, stem + std::string(ext));
    if (!files.SameFile(candidate, input)) return candidate;
    return JoinPath(out, stem + std::string(tag) + std::string(ext));
  }
  if (!out.empty()) {
    if (inputs.size() < 2) return out;
    return Usagef("with several inputs, -o must be a folder (%s is not one)", out.c_str());
  }
  return JoinPath(DirName(input), stem + std::string(tag) + std::string(ext));
}

Status Output::Check(const std::string& path) const {
  for (const auto& in : inputs) {
    if (in == "-") continue;
    if (files.SameFile(path, in)) return Fail(InputError(files, path));
  }
  std::string k = key(path);
  {
    std::lock_guard<std::mutex> lock(batch->mu);
    if (batch->written.count(k) != 0) {
      return Fail(alreadyWritten(path));
    }
  }
  struct stat st;
  if (files.Stat(path, &st, false) == 0) {
    struct stat reached = st;
    if (S_ISLNK(st.st_mode) && files.Stat(path, &reached, true) == 0) {
      // A link to a terminal, a device or a pipe, or to this process's own output, is written
      // through (WriteFile decides which).
      if (WrittenInPlace(reached.st_mode) || IsOwnOutput(reached)) return {};
    }
    if (const char* kind = UnwritableKind(st.st_mode)) return Fail(NotAFileError(path, kind));
    if (!WrittenInPlace(st.st_mode)) {
      std::lock_guard<std::mutex> lock(batch->mu);
      FileIdentity id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
      if (batch->writtenIds.count(id) != 0) {
        return Fail(alreadyWritten(path));
      }
    }
    if (!force && !WrittenInPlace(st.st_mode)) return Fail(TakenError(files, path));
  }
  // The folder is held from now on, so the write lands where the check looked.
  std::string folderKey = key(DirName(path));
  std::lock_guard<std::mutex> lock(batch->mu);
  if (batch->folders.count(folderKey) == 0 && batch->folders.size() < kMaxHeldFolders) {
    int fd = files.Open(DirName(path), O_DIRECTORY);
    if (fd >= 0) batch->folders.emplace(folderKey, fd);
  }
  return {};
}

Status Output::Write(const std::string& path, const std::function<Status(Sink&)>& write) const {
  WriteRules rules;
  rules.replace = force;
  std::string k = key(path);
  {
    std::lock_guard<std::mutex> lock(batch->mu);
    if (batch->written.count(k) != 0) {
      return Fail(alreadyWritten(path));
    }
    if (!batch->inputsKnown) {
      for (const auto& in : inputs) {
        struct stat st;
        if (in != "-" && files.Stat(in, &st, true) == 0) {
          batch->inputIds.push_back({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
        }
      }
      std::sort(batch->inputIds.begin(), batch->inputIds.end());
      batch->inputsKnown = true;
    }
    rules.keep = batch->inputIds;
    if (auto it = batch->folders.find(key(DirName(path))); it != batch->folders.end())
      rules.folderFd = it->second;
  }
  if (auto st = WriteFile(files, path, write, rules); !st) return st;
  struct stat st;
  std::lock_guard<std::mutex> lock(batch->mu);
  batch->written.insert(k);
  if (files.Stat(path, &st, false) == 0 && S_ISREG(st.st_mode)) {
    batch->writtenIds.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
  }
  return {};
}

Status Output::Save(const std::string& path, std::string_view bytes) const {
  return Write(path, [&](Sink& s) { return s.Write(bytes); });
}

void Output::Remove(const std::string& path) const {
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(batch->mu);
    if (auto it = batch->folders.find(key(DirName(path))); it != batch->folders.end()) fd = it->second;
  }
  if (fd >= 0) {
    files.RemoveAt(fd, BaseName(path));
  } else {
    files.RemoveTemp(path);
  }
}

Result<std::string> Output::Path(const std::string& input, std::string_view tag, std::string_view ext) const {
  auto p = Pick(input, tag, ext);
  if (!p) return p;
  if (auto st = Check(*p); !st) return Fail(st.error());
  return p;
}

}  // namespace brindle::cli
