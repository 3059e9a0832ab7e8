// A run steered from outside it: a host (the assistant server) may ask it to stop, and is told
// the counters of its progress line as they change. Long loops ask StopRequested() between steps
// and return Stopped(); nothing is interrupted in the middle of a write.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "cli/error.h"
#include "cli/progress.h"

namespace brindle::cli {

class RunControl {
 public:
  // Called with the progress line's counters each time they change, on the thread that changed
  // them, one call at a time. It must not throw.
  using Listener = std::function<void(const Progress::State&)>;

  RunControl() = default;
  explicit RunControl(Listener listener) : listener_(std::move(listener)) {}
  RunControl(const RunControl&) = delete;
  RunControl& operator=(const RunControl&) = delete;

  // Safe from any thread; the run sees it at its next check.
  void Stop() { stop_.store(true, std::memory_order_relaxed); }
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }
  void Report(const Progress::State& state);

 private:
  std::atomic<bool> stop_{false};
  Listener listener_;
  std::mutex reporting_;
};

// The control in force on this thread, or null: RunCommand puts the one of its IO in force for
// the run, and worker threads take over the one of the thread that started them.
RunControl* CurrentRunControl();
// Whether the run on this thread has been asked to stop.
bool StopRequested();
// The error of a run that stopped because it was asked to.
Error Stopped();

// Puts control (which may be null) in force on this thread until the object ends.
class UseRunControl {
 public:
  explicit UseRunControl(RunControl* control);
  ~UseRunControl();
  UseRunControl(const UseRunControl&) = delete;
  UseRunControl& operator=(const UseRunControl&) = delete;

 private:
  RunControl* previous_;
};

}  // namespace brindle::cli
