#include "cli/progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli/flags.h"
#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/run_control.h"
#include "cli/strings.h"
#include "cli/terminal.h"

namespace brindle::cli {

namespace {

// Return to column one, then clear to the end of the line. drawLoop puts the text between the two
// parts, so the line is overwritten in place with no blank moment.
constexpr std::string_view kErase = "\r\x1b[K";
// Used when the terminal does not say how wide it is.
constexpr size_t kDefaultWidth = 80;
// The rate is shown once it means something.
constexpr double kRateAfterSeconds = 0.5;

// The terminal on which a line is showing right now, for the interrupt handler; -1 when none.
std::atomic<int> gShownFd{-1};
struct sigaction gOldInt, gOldTerm;
bool gHandlersSet = false;

// Ctrl+C or a kill while the line is up: erase it, then die of the signal as before.
void eraseAndDie(int sig) {
  // A signal handler may not take mu_ or use the sinks, so this relies on an atomic and a plain
  // write(2).
  int fd = gShownFd.load();
  if (fd >= 0) {
    ssize_t ignored = ::write(fd, kErase.data(), kErase.size());
    (void)ignored;
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void setHandler(int sig, struct sigaction* old) {
  struct sigaction sa {};
  if (::sigaction(sig, nullptr, old) != 0) return;
  if (old->sa_handler != SIG_DFL) return;  // ignored or handled by someone else: leave it
  sa.sa_handler = eraseAndDie;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  (void)::sigaction(sig, &sa, nullptr);
}

void restoreHandler(int sig, const struct sigaction* old) {
  struct sigaction cur {};
  if (::sigaction(sig, nullptr, &cur) != 0) return;
  // Put the saved action back only if ours is still installed; a handler set later by other code
  // stays.
  if (cur.sa_handler == eraseAndDie) (void)::sigaction(sig, old, nullptr);
}

// The last width code points of s (from a code point boundary).
std::string lastRunes(std::string_view s, size_t width) {
  size_t n = RuneCount(s);
  size_t skip = n > width ? n - width : 0;
  size_t i = 0;
  while (skip > 0 && i < s.size()) {
    size_t len = 1;
    DecodeRune(s, i, &len);
    i += len;
    --skip;
  }
  return std::string(s.substr(i));
}

std::string firstRunes(std::string_view s, size_t width) {
  size_t i = 0;
  while (width > 0 && i < s.size()) {
    size_t len = 1;
    DecodeRune(s, i, &len);
    i += len;
    --width;
  }
  return std::string(s.substr(0, i));
}

}  // namespace

int ProgressFd(int fd) {
  if (!IsTerminalDevice(fd)) return -1;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return -1;
  return fd;
}

Result<size_t> ProgressSource::Read(char* buf, size_t n) {
  if (progress_.StopRequested()) return Fail(Stopped());
  auto got = in_.Read(buf, n);
  if (got && (*got > 0 || done_ == 0)) {
    done_ += static_cast<int64_t>(*got);
    progress_.Bytes(done_, total_);
  }
  return got;
}

int64_t RegularFileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

Status ProgressSink::Write(std::string_view data) { return progress_.write(isOut_, data); }
Status ProgressSink::Flush() { return progress_.flush(isOut_); }

IO Progress::Attach(IO io) {
  control_ = io.control;
  if (io.progressFd < 0 || io.out == nullptr || io.err == nullptr) return io;
  fd_ = io.progressFd;
  out_ = io.out;
  err_ = io.err;
  io.out = &outSink_;
  io.err = &errSink_;
  return io;
}

Status Progress::write(bool isOut, std::string_view data) {
  std::lock_guard<std::mutex> lock(mu_);
  eraseLocked();
  if (!data.empty()) (isOut ? outMidLine_ : errMidLine_) = data.back() != '\n';
  return (isOut ? out_ : err_)->Write(data);
}

Status Progress::flush(bool isOut) {
  std::lock_guard<std::mutex> lock(mu_);
  return (isOut ? out_ : err_)->Flush();
}

void Progress::Item(int64_t number, int64_t total, std::string_view name) {
  if (!counting()) return;
  State now;
  {
    std::lock_guard<std::mutex> lock(mu_);
    state_ = State{};
    state_.label = SafeLabel(name);
    state_.number = number;
    state_.total = total;
    changed();
    now = snapshotLocked();
  }
  publish(now);
}

void Progress::Task(std::string_view label) {
  if (!counting()) return;
  State now;
  {
    std::lock_guard<std::mutex> lock(mu_);
    state_ = State{};
    state_.label = SafeLabel(label);
    changed();
    now = snapshotLocked();
  }
  publish(now);
}

void Progress::Bytes(int64_t done, int64_t total) {
  if (!counting()) return;
  State now;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (state_.done < 0 || done < state_.done) bytesStart_ = std::chrono::steady_clock::now();
    state_.done = done;
    state_.bytesTotal = total;
    changed();
    now = snapshotLocked();
  }
  publish(now);
}

void Progress::Walked(int64_t files, int64_t bytes) {
  if (!counting()) return;
  State now;
  {
    std::lock_guard<std::mutex> lock(mu_);
    state_.files = files;
    state_.walkBytes = bytes;
    changed();
    now = snapshotLocked();
  }
  publish(now);
}

bool Progress::StopRequested() const { return control_ != nullptr && control_->StopRequested(); }

Progress::State Progress::snapshotLocked() const {
  if (control_ == nullptr) return {};
  State s = state_;
  if (s.done >= 0) {
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - bytesStart_).count();
  }
  return s;
}

void Progress::publish(const State& state) {
  if (control_ != nullptr) control_->Report(state);
}

void Progress::changed() {
  if (!on() || started_ || stopping_) return;
  started_ = true;
  setHandler(SIGINT, &gOldInt);
  setHandler(SIGTERM, &gOldTerm);
  gHandlersSet = true;
  drawer_ = std::thread([this] { drawLoop(); });
}

void Progress::drawLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    // The wait releases mu_, so reports and writes go on meanwhile. After it, out_ and err_ must
    // be used directly: the sinks would lock mu_ a second time and deadlock.
    wake_.wait_for(lock, kProgressInterval);
    if (stopping_ || outMidLine_ || errMidLine_) continue;
    // Elapsed time goes into a copy taken at draw time, so the rate keeps changing even when no
    // bytes arrive.
    State s = state_;
    if (s.done >= 0) {
      s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - bytesStart_).count();
    }
    std::string line = Render(s, width());
    if (line.empty() || (shown_ && line == drawn_)) continue;
    // Results written so far go first, so that the line always sits below them.
    (void)out_->Flush();
    std::string bytes(kErase.substr(0, 1));
    bytes += line;
    bytes += kErase.substr(1);
    gShownFd.store(fd_);  // before the bytes: an interrupt from here on erases what may be there
    if (!err_->Write(bytes) || !err_->Flush()) continue;
    shown_ = true;
    drawn_ = std::move(line);
  }
}

void Progress::eraseLocked() {
  if (!shown_) return;
  gShownFd.store(-1);
  shown_ = false;
  drawn_.clear();
  (void)err_->Write(kErase);
  (void)err_->Flush();
}

void Progress::Stop() {
  if (!on()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;
    // The lock is released before join, because drawLoop needs mu_ to wake and see stopping_.
    stopping_ = true;
  }
  wake_.notify_all();
  if (drawer_.joinable()) drawer_.join();
  std::lock_guard<std::mutex> lock(mu_);
  eraseLocked();
  if (gHandlersSet) {
    restoreHandler(SIGINT, &gOldInt);
    restoreHandler(SIGTERM, &gOldTerm);
    gHandlersSet = false;
  }
}

size_t Progress::width() const {
  size_t columns = TerminalColumns(fd_);
  return columns > 0 ? columns : kDefaultWidth;
}

std::string Progress::SafeLabel(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    size_t len = 1;
    char32_t r = DecodeRune(name, i, &len);
    // A genuine U+FFFD takes three bytes in UTF-8, so one with length 1 stands for a byte that
    // could not be decoded.
    bool bad = r < 0x20 || r == 0x7f || (r >= 0x80 && r < 0xa0) || (r == 0xFFFD && len == 1);
    if (bad) {
      out += '?';
    } else {
      out.append(name.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string Progress::Render(const State& s, size_t width) {
  std::string head;
  if (s.total > 1)
    head = Format("[%lld/%lld] ", static_cast<long long>(s.number), static_cast<long long>(s.total));
  std::string label = s.label;
  std::string tail;
  if (s.files >= 0) {
    tail += Format("%lld %s", static_cast<long long>(s.files), s.files == 1 ? "file" : "files");
    if (s.walkBytes >= 0) tail += ", " + FormatSize(s.walkBytes);
  }
  if (s.done >= 0) {
    if (!tail.empty()) tail += "  ";
    tail += FormatSize(s.done);
    if (s.bytesTotal > 0) {
      // Fractions are dropped, so 3 of 16 bytes is 18%; a file that grows past its known size
      // stays at 100%.
      int pct = static_cast<int>(static_cast<double>(s.done) * 100 / static_cast<double>(s.bytesTotal));
      if (pct > 100) pct = 100;
      tail += Format(" / %s (%d%%)", FormatSize(s.bytesTotal).c_str(), pct);
    }
    if (s.seconds >= kRateAfterSeconds) {
      tail +=
          Format("  %s/s", FormatSize(static_cast<int64_t>(static_cast<double>(s.done) / s.seconds)).c_str());
    }
  }
  if (head.empty() && label.empty() && tail.empty()) return "";
  std::string sep = !label.empty() && !tail.empty() ? "  " : "";
  // One column stays free: writing into the last one makes some terminals wrap.
  size_t room = width > 1 ? width - 1 : 1;
  size_t fixed = RuneCount(head) + RuneCount(sep) + RuneCount(tail);
  if (fixed + RuneCount(label) > room) {
    // The end of a name tells most about it: keep that.
    if (fixed + 2 <= room) {
      // With room 39 and fixed 30, a label of 12 keeps its last 8 code points after the ellipsis,
      // filling all 39.
      label = "\u2026" + lastRunes(label, room - fixed - 1);
    } else {
      label.clear();
      sep.clear();
    }
  }
  // Head and tail alone may still be too wide, so the whole is cut once more.
  return firstRunes(head + label + sep + tail, room);
}

}  // namespace brindle::cli
