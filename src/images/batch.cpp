#include "images/batch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/file_system.h"
#include "images/picture.h"

namespace brindle::images {

FinishStep Failed(cli::Error err) {
  return [err = std::move(err)]() -> cli::Status { return cli::Fail(err); };
}

int64_t* JobsFlag(cli::Flags& f) {
  return f.Int("jobs", 0, "work on `n` pictures at once (default: one per core)");
}

cli::Result<int> JobCount(const cli::Ctx& ctx, const cli::Flags& f, int64_t jobs) {
  if (f.Given("jobs") && (jobs < 1 || jobs > kMaxJobs))
    return cli::Usagef("--jobs must be a whole number from 1 to %lld", static_cast<long long>(kMaxJobs));
  if (ctx.OneInputAtATime()) return 1;
  if (f.Given("jobs")) return static_cast<int>(jobs);
  unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp<unsigned>(cores, 1, kMaxJobs));
}

namespace {

// Runs prepare and turns running out of memory into a failed input rather than an exception on
// a worker thread.
FinishStep prepareSafely(const PrepareStep& prepare, const std::string& input) {
  try {
    return prepare(input);
  } catch (const std::bad_alloc&) {
    return Failed(cli::Error::Plain(input + ": out of memory"));
  }
}

// The inputs handed out to workers and the steps they hand back, guarded by one mutex.
class Queue {
 public:
  Queue(size_t inputs, size_t ahead) : steps_(inputs), ahead_(ahead) {}

  // The next input to prepare, or nothing when there is none left or the batch ends.
  std::optional<size_t> Take() {
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait(lock, [&] { return stopped_ || next_ >= steps_.size() || next_ < finishing_ + ahead_; });
    if (stopped_ || next_ >= steps_.size()) return std::nullopt;
    return next_++;
  }
  void Put(size_t i, FinishStep step) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      steps_[i] = std::move(step);
    }
    changed_.notify_all();
  }
  // Waits for input i's step and lets the workers run ahead of it.
  FinishStep Await(size_t i) {
    std::unique_lock<std::mutex> lock(mu_);
    finishing_ = i;
    changed_.notify_all();
    changed_.wait(lock, [&] { return static_cast<bool>(steps_[i]); });
    return std::move(steps_[i]);
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<FinishStep> steps_;
  size_t ahead_;
  size_t next_ = 0;       // the next input to hand to a worker
  size_t finishing_ = 0;  // the input the command's thread waits for or finishes
  bool stopped_ = false;
};

}  // namespace

cli::Status ForEachInputAtOnce(cli::Ctx& ctx, const std::vector<std::string>& inputs, int jobs,
                               const PrepareStep& prepare) {
  if (jobs <= 1 || inputs.size() <= 1) {
    return ForEachInput(ctx, inputs, [&](const std::string& input) { return prepare(input)(); });
  }
  Queue queue(inputs.size(), static_cast<size_t>(jobs) + kPreparedAhead);
  // Workers reach files through the same file system as the command's thread.
  cli::FileSystem& files = cli::Files();
  // Stops and joins the workers however the loop below ends.
  struct Workers {
    Queue& queue;
    std::vector<std::thread> threads;
    ~Workers() {
      queue.Stop();
      for (auto& t : threads) t.join();
    }
  } workers{queue, {}};
  const size_t wanted = std::min(static_cast<size_t>(jobs), inputs.size());
  for (size_t w = 0; w < wanted; ++w) {
    try {
      workers.threads.emplace_back([&] {
        cli::UseFileSystem use(files);
        while (auto i = queue.Take()) queue.Put(*i, prepareSafely(prepare, inputs[*i]));
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones started do the work
    }
  }
  if (workers.threads.empty()) {
    return ForEachInput(ctx, inputs, [&](const std::string& input) { return prepare(input)(); });
  }
  size_t next = 0;
  return ForEachInput(ctx, inputs, [&](const std::string&) { return queue.Await(next++)(); });
}

}  // namespace brindle::images
