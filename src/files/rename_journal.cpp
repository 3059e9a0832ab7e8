#include "files/rename_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "cli/descriptor_io.h"
#include "cli/file_system.h"
#include "cli/format.h"
#include "cli/paths.h"
#include "cli/read_file.h"

namespace brindle::files {

namespace {

constexpr std::string_view kHeader = "brindle rename journal 1";
constexpr std::string_view kBookkeeping = ".brindle-rename-";

std::string escape(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if (c <= ' ' || c == '%' || c == 0x7F) {
      out += cli::Format("%%%02X", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool unescape(std::string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return !out->empty();
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  while (!line.empty()) {
    size_t sp = line.find(' ');
    out.push_back(line.substr(0, sp));
    if (sp == std::string_view::npos) break;
    line.remove_prefix(sp + 1);
  }
  return out;
}

bool number(std::string_view text, uint64_t* v) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  *v = n;
  return true;
}

std::string absolute(const std::string& path) {
  if (cli::IsAbsolutePath(path)) return cli::CleanPath(path);
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return cli::JoinPath(cwd, path);
}

// Writes all of text, going on after a short write.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string DefaultJournalPath(const std::string& folder) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  return cli::JoinPath(folder, std::string(kBookkeeping) + stamp + ".journal");
}

bool IsRenameBookkeeping(std::string_view name) {
  return name.substr(0, kBookkeeping.size()) == kBookkeeping;
}

cli::Result<Journal> Journal::Create(cli::FileSystem& fs, const std::string& path,
                                     const std::vector<RenameJob>& jobs,
                                     const std::vector<std::string>& temporaries) {
  // A second run within the same second gets the next free name; a name the user gave is never
  // replaced.
  std::string chosen = path;
  int fd = fs.CreateTemp(chosen, 0644);
  for (int n = 2;
       fd < 0 && errno == EEXIST && n < 100 && chosen.size() > 8 &&
       chosen.compare(chosen.size() - 8, 8, ".journal") == 0 && IsRenameBookkeeping(cli::BaseName(path));
       ++n) {
    chosen = path.substr(0, path.size() - 8) + cli::Format("-%d.journal", n);
    fd = fs.CreateTemp(chosen, 0644);
  }
  if (fd < 0) return cli::Fail(fs.PathError("open", chosen, errno));
  Journal j(chosen, fd);
  std::string text(kHeader);
  text += '\n';
  for (size_t i = 0; i < jobs.size(); ++i) {
    text += cli::Format("job %zu %llu %llu ", i, static_cast<unsigned long long>(jobs[i].info.st_dev),
                        static_cast<unsigned long long>(jobs[i].info.st_ino));
    text += escape(absolute(jobs[i].original)) + ' ' + escape(absolute(temporaries[i])) + ' ' +
            escape(absolute(jobs[i].target)) + '\n';
  }
  text += "ready\n";
  // On the disk before anything moves: a power loss after the first rename still finds it.
  if (!writeAll(fd, text) || cli::SyncToDisk(fd) != 0) {
    int e = errno;
    fs.RemoveTemp(chosen);
    return cli::Fail(fs.PathError("write", chosen, e));
  }
#ifndef _WIN32
  // And its name: the folder's entry for it reaches the disk too.
  int dir = fs.Open(cli::DirName(chosen), O_DIRECTORY);
  if (dir >= 0) {
    (void)cli::SyncToDisk(dir);
    ::close(dir);
  }
#endif
  return j;
}

cli::Result<Journal> Journal::Append(cli::FileSystem& fs, const std::string& path) {
#ifdef _WIN32
  int fd = ::brindle_open(path.c_str(), O_WRONLY | O_APPEND);
#else
  int fd = fs.OpenForAppend(path);
#endif
  if (fd < 0) return fs.PathFail("open", path);
  Journal j(path, fd);
  // A record cut short (a killed run, a full disk) is dropped, so that the next one starts on a
  // line of its own.
  auto text = cli::ReadFile(fs, path);
  if (!text) return cli::Fail(text.error());
  size_t keep = text->rfind('\n');
  keep = keep == std::string::npos ? 0 : keep + 1;
  if (keep < text->size() && ::ftruncate(fd, static_cast<off_t>(keep)) != 0)
    return fs.PathFail("truncate", path);
  return j;
}

Journal::Journal(Journal&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) { other.fd_ = -1; }

Journal& Journal::operator=(Journal&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Journal::~Journal() {
  if (fd_ >= 0) {
    cli::SyncToDisk(fd_);
    ::close(fd_);
  }
}

bool Journal::record(const std::string& line) { return fd_ >= 0 && writeAll(fd_, line); }

bool Journal::Aside(size_t job, const std::string& path) {
  return record(cli::Format("aside %zu ", job) + escape(absolute(path)) + "\n");
}

bool Journal::Done(size_t job) { return record(cli::Format("done %zu\n", job)); }

bool Journal::Back(size_t job) { return record(cli::Format("back %zu\n", job)); }

cli::Result<std::vector<JournalEntry>> ReadJournal(cli::FileSystem& fs, const std::string& path) {
  struct stat st;
  if (fs.Stat(path, &st, true) != 0) return fs.PathFail("stat", path);
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxJournalBytes) {
    return cli::Errorf("%s is not a journal of brindle rename", path.c_str());
  }
  auto text = cli::ReadFile(fs, path);
  if (!text) return cli::Fail(text.error());
  auto jobs = ParseJournal(*text);
  if (!jobs) return cli::Errorf("%s is not a journal of brindle rename", path.c_str());
  return std::move(*jobs);
}

std::optional<std::vector<JournalEntry>> ParseJournal(std::string_view rest) {
  std::vector<JournalEntry> jobs;
  bool header = false, ready = false;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    // A last line without its newline was cut short by a killed run: what it says did not
    // necessarily happen, and the files are found by identity anyway.
    if (nl == std::string_view::npos) break;
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    if (!header) {
      if (line != kHeader) return std::nullopt;
      header = true;
      continue;
    }
    auto f = fields(line);
    uint64_t i = 0;
    if (f.empty() || (f[0] != "ready" && (f.size() < 2 || !number(f[1], &i)))) return std::nullopt;
    if (f[0] == "job" && !ready) {
      JournalEntry e;
      if (f.size() != 7 || i != jobs.size() || !number(f[2], &e.device) || !number(f[3], &e.inode) ||
          !unescape(f[4], &e.original) || !unescape(f[5], &e.temporary) || !unescape(f[6], &e.target)) {
        return std::nullopt;
      }
      jobs.push_back(std::move(e));
    } else if (f[0] == "ready" && f.size() == 1 && !ready) {
      ready = true;
    } else if (ready && i < jobs.size() && f[0] == "aside" && f.size() == 3) {
      std::string p;
      if (!unescape(f[2], &p)) return std::nullopt;
      jobs[i].asides.push_back(std::move(p));
      jobs[i].done = false;
    } else if (ready && i < jobs.size() && f[0] == "done" && f.size() == 2) {
      jobs[i].done = true;
    } else if (ready && i < jobs.size() && f[0] == "back" && f.size() == 2) {
      jobs[i].done = false;
    } else {
      return std::nullopt;
    }
  }
  if (!ready) return std::nullopt;
  return jobs;
}

}  // namespace brindle::files
