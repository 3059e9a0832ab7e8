// The batch loop of the picture commands, one input at a time or on several threads with the same
// output: each input is prepared (read, decoded, encoded) on a worker, and finished (named, saved,
// printed) on the command's own thread in input order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/error.h"
#include "cli/flags.h"
#include "cli/run.h"

namespace brindle::images {

// More workers than this gain nothing on any machine brindle runs on and only hold more pictures
// in memory at once.
inline constexpr int64_t kMaxJobs = 64;

// What a prepared input still has to do on the command's thread: pick its output name, save,
// print. It runs in input order, so names and lines come out as in a one-at-a-time run.
using FinishStep = std::function<cli::Status()>;
// Runs on a worker: everything that does not depend on another input's outcome. It must not print
// or write files; it may read its input.
using PrepareStep = std::function<FinishStep(const std::string& input)>;

// The batch loop of the picture commands: fn runs for every input in order; a failure is reported
// with a "brindle: " line (unless fn reported it already) and the loop goes on. Returns
// Error::Reported() when any input failed.
cli::Status ForEachInput(cli::Ctx& ctx, const std::vector<std::string>& inputs,
                         const std::function<cli::Status(const std::string&)>& fn);

// A finish step that only returns err (a preparation that failed).
FinishStep Failed(cli::Error err);

// Declares --jobs on a picture command; the value is read with JobCount.
int64_t* JobsFlag(cli::Flags& f);
// The number of workers: --jobs when given (a usage error when below 1 or above kMaxJobs), else
// one per core.
cli::Result<int> JobCount(const cli::Ctx& ctx, const cli::Flags& f, int64_t jobs);

// ForEachInput with jobs workers: the same lines, files, names and result in the same order.
cli::Status ForEachInputAtOnce(cli::Ctx& ctx, const std::vector<std::string>& inputs, int jobs,
                               const PrepareStep& prepare);

}  // namespace brindle::images
