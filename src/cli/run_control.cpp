#include "cli/run_control.h"

namespace brindle::cli {

namespace {

thread_local RunControl* current = nullptr;

}  // namespace

void RunControl::Report(const Progress::State& state) {
  if (!listener_) return;
  std::lock_guard<std::mutex> lock(reporting_);
  listener_(state);
}

RunControl* CurrentRunControl() { return current; }

bool StopRequested() { return current != nullptr && current->StopRequested(); }

Error Stopped() { return Error::Plain("stopped: the run was cancelled"); }

UseRunControl::UseRunControl(RunControl* control) : previous_(current) { current = control; }

UseRunControl::~UseRunControl() { current = previous_; }

}  // namespace brindle::cli
