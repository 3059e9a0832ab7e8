// Work on several threads handed out in order: items are made by workers, at most a few ahead of
// the one the caller takes, and taken one after another as if they had been made in turn.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/run_control.h"

namespace brindle::images {

// Items made ahead of the one being taken, beyond one per worker: enough to keep every worker busy
// while the caller finishes a slow item, few enough to bound what is held in memory.
inline constexpr int kPreparedAhead = 2;

// Makes items 0 to count-1 with make(i) on up to jobs worker threads, never more than jobs +
// kPreparedAhead ahead of the item the caller takes, and hands them out in order through Take.
// Workers see the run control in force where the object was made; make reaches files through the
// file system it was given (the run's, captured with its Ctx). make must not
// print or write files; when it runs out of memory, lost(i) is handed out for that item instead.
template <class T>
class InOrder {
 public:
  InOrder(size_t count, int jobs, std::function<T(size_t)> make, std::function<T(size_t)> lost);
  ~InOrder();
  InOrder(const InOrder&) = delete;
  InOrder& operator=(const InOrder&) = delete;
  // Item i, waiting for a worker to finish it: call with 0, 1, 2, ... in turn.
  T Take(size_t i);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

template <class T>
struct InOrder<T>::State {
  std::function<T(size_t)> make, lost;
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::optional<T>> items;
  size_t ahead = 0;
  size_t next = 0;    // the next item to hand to a worker
  size_t taking = 0;  // the item the caller waits for or has taken last
  bool stopped = false;
  std::vector<std::thread> threads;

  // The next item to make, or nothing when there is none left or the caller is done.
  std::optional<size_t> claim() {
    std::unique_lock<std::mutex> lock(mu);
    changed.wait(lock, [&] { return stopped || next >= items.size() || next < taking + ahead; });
    if (stopped || next >= items.size()) return std::nullopt;
    return next++;
  }
  void work(size_t i) {
    std::optional<T> item;
    try {
      item.emplace(make(i));
    } catch (const std::bad_alloc&) {
      item.emplace(lost(i));
    }
    {
      std::lock_guard<std::mutex> lock(mu);
      items[i] = std::move(item);
    }
    changed.notify_all();
  }
};

template <class T>
InOrder<T>::InOrder(size_t count, int jobs, std::function<T(size_t)> make, std::function<T(size_t)> lost)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.make = std::move(make);
  s.lost = std::move(lost);
  s.items.resize(count);
  s.ahead = static_cast<size_t>(std::max(jobs, 1)) + kPreparedAhead;
  cli::RunControl* control = cli::CurrentRunControl();
  const size_t wanted = std::min(static_cast<size_t>(std::max(jobs, 1)), count);
  for (size_t w = 0; w < wanted; ++w) {
    try {
      s.threads.emplace_back([&s, control] {
        cli::UseRunControl controlled(control);
        while (auto i = s.claim()) s.work(*i);
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones started do the work, or the caller does
    }
  }
}

template <class T>
InOrder<T>::~InOrder() {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stopped = true;
  }
  state_->changed.notify_all();
  for (auto& t : state_->threads) t.join();
}

template <class T>
T InOrder<T>::Take(size_t i) {
  State& s = *state_;
  if (s.threads.empty()) return s.make(i);  // no worker could be started
  std::unique_lock<std::mutex> lock(s.mu);
  s.taking = i;
  s.changed.notify_all();
  s.changed.wait(lock, [&] { return s.items[i].has_value(); });
  T item = std::move(*s.items[i]);
  s.items[i].reset();
  return item;
}

}  // namespace brindle::images
