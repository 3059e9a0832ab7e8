#include "images/batch.h"

#include <algorithm>
#include <thread>

#include "cli/format.h"
#include "cli/item_records.h"
#include "cli/run_control.h"
#include "images/in_order.h"

namespace brindle::images {

cli::Status ForEachInput(cli::Ctx& ctx, const std::vector<std::string>& inputs,
                         const std::function<cli::Status(const std::string&)>& fn) {
  bool failed = false;
  int64_t number = 0, total = static_cast<int64_t>(inputs.size());
  for (const std::string& input : inputs) {
    if (ctx.StopRequested()) return cli::Fail(cli::Stopped());
    ctx.progress().Item(++number, total, input);
    cli::Status st = fn(input);
    ctx.EndItem();
    if (st) continue;
    // A wrong -o for several inputs is wrong for all of them: said once, as a usage error.
    if (st.error().IsUsage()) return st;
    failed = true;
    if (st.error().IsReported()) continue;
    const std::string message = cli::PathErr(st.error()).message();
    ctx.Warnf("%s", message.c_str());
    if (ctx.Recording()) ctx.Record(cli::FailedRecord(input, message));
  }
  if (failed) return cli::Fail(cli::Error::Reported());
  return {};
}

FinishStep Failed(cli::Error err) {
  return [err = std::move(err)]() -> cli::Status { return cli::Fail(err); };
}

int64_t* JobsFlag(cli::Flags& f) {
  int64_t* jobs =
      f.Int("jobs", 0, "work on `n` pictures at once (default: one per core)", cli::FlagRole::kWorkers);
  f.Range(1, kMaxJobs,
          cli::Format("--jobs must be a whole number from 1 to %lld", static_cast<long long>(kMaxJobs)));
  return jobs;
}

cli::Result<int> JobCount(const cli::Ctx& ctx, const cli::Flags& f, int64_t jobs) {
  if (f.Given("jobs") && (jobs < 1 || jobs > kMaxJobs))
    return cli::Usagef("--jobs must be a whole number from 1 to %lld", static_cast<long long>(kMaxJobs));
  if (f.Given("jobs")) return static_cast<int>(jobs);
  unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp<unsigned>(cores, 1, kMaxJobs));
}

cli::Status ForEachInputAtOnce(cli::Ctx& ctx, const std::vector<std::string>& inputs, int jobs,
                               const PrepareStep& prepare) {
  // Nothing to gain from threads here, so each input is prepared and finished in turn on the
  // calling thread.
  if (jobs <= 1 || inputs.size() <= 1) {
    return ForEachInput(ctx, inputs, [&](const std::string& input) { return prepare(input)(); });
  }
  InOrder<FinishStep> steps(
      inputs.size(), jobs, [&](size_t i) { return prepare(inputs[i]); },
      [&](size_t i) { return Failed(cli::Error::Plain(inputs[i] + ": out of memory")); });
  // Counts callbacks to find the matching step, which relies on ForEachInput calling once per
  // input, in order.
  size_t next = 0;
  return ForEachInput(ctx, inputs, [&](const std::string&) { return steps.Take(next++)(); });
}

}  // namespace brindle::images
