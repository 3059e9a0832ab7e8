// Temporary files in flight (see temp_cleanup.h).
#include "cli/temp_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace brindle::cli {

namespace {

// Writes that can be in flight at once (the assistant server may run a few tools side by side);
// a write beyond this still works, only without removal on a signal.
constexpr int kSlots = 16;
// Temporary names are the prefix and a decimal number: far shorter than this.
constexpr size_t kNameMax = 48;

struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 armed
  int dirFd = -1;
  char name[kNameMax] = {};
};

Slot gSlots[kSlots];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: unlinkat, sigaction, raise. In the Windows build (src/port)
// unlinkat is the folder handle's final path joined with the name and removed by that path, which
// allocates: Ctrl+C runs the handler on a thread of its own there, not in the middle of another
// call, so this holds only on POSIX systems.
void onSignal(int sig) {
  for (Slot& s : gSlots) {
    if (s.state.load(std::memory_order_acquire) == 2) ::unlinkat(s.dirFd, s.name, 0);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);  // delivered when the handler returns, with the default action: the process ends
}

void installHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : kSignals) {
      struct sigaction old {};
      if (sigaction(sig, nullptr, &old) != 0) continue;
      if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;  // someone else's, or ignored
      struct sigaction sa {};
      sa.sa_handler = onSignal;
      sigemptyset(&sa.sa_mask);
      for (int other : kSignals) sigaddset(&sa.sa_mask, other);
      sa.sa_flags = SA_RESTART;
      sigaction(sig, &sa, nullptr);
    }
  });
}

}  // namespace

InFlightFile::InFlightFile(int dirFd, const std::string& name) {
  if (name.size() >= kNameMax) return;
  installHandlers();
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!gSlots[i].state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) continue;
    gSlots[i].dirFd = dirFd;
    std::memcpy(gSlots[i].name, name.c_str(), name.size() + 1);
    gSlots[i].state.store(2, std::memory_order_release);
    slot_ = i;
    return;
  }
}

void InFlightFile::Release() {
  if (slot_ < 0) return;
  gSlots[slot_].state.store(0, std::memory_order_release);
  slot_ = -1;
}

mode_t ProcessUmask() {
  static const mode_t mask = [] {
#ifndef _WIN32
    // The kernel shows it without changing it; elsewhere it can only be read by setting it.
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
      char line[256];
      unsigned value = 0;
      bool found = false;
      while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &value) == 1;
      std::fclose(f);
      if (found) return static_cast<mode_t>(value & 0777);
    }
#endif
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

}  // namespace brindle::cli
