#include "images/batch.h"

#include "cli/format.h"
#include "images/in_order.h"
#include "images/picture.h"

namespace brindle::images {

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
  if (jobs <= 1 || inputs.size() <= 1) {
    return ForEachInput(ctx, inputs, [&](const std::string& input) { return prepare(input)(); });
  }
  InOrder<FinishStep> steps(
      inputs.size(), jobs, [&](size_t i) { return prepare(inputs[i]); },
      [&](size_t i) { return Failed(cli::Error::Plain(inputs[i] + ": out of memory")); });
  size_t next = 0;
  return ForEachInput(ctx, inputs, [&](const std::string&) { return steps.Take(next++)(); });
}

}  // namespace brindle::images
