// Execution of a prepared call: the command runs in memory through the confined file system, its
// output is captured up to the ceiling, and the files it wrote are found by comparing listings
// of the folders it could write to.
#include <string>
#include <utility>
#include <vector>

#include "cli/file_system.h"
#include "cli/strings.h"
#include "mcp/capture.h"
#include "mcp/server.h"
#include "mcp/snapshot.h"

namespace brindle::mcp {

std::string Server::tooLarge(const Tool& t) const {
  std::string why = "the output was too large to return (more than " + std::to_string(kMaxCallOutput >> 20) +
                    " MiB), so the command was stopped; ";
  why += t.FlagFor(cli::FlagRole::kOutputPath) != nullptr
             ? "write it to a file with the output argument instead"
             : "ask for less at a time, for example one file per call";
  return "Error:\n" + why;
}

namespace {

// Added to a failed call whose command met paths the confined file system would not open, since
// the system's words for those ("permission denied", "operation not permitted") do not say why.
const char* const refusedNote =
    "(this server opens nothing outside the folders it may use, also not through a link or \"..\", and no "
    "pipes, "
    "devices or sockets; the paths above were refused for that)\n";

}  // namespace

std::pair<std::string, bool> Server::Execute(const Call& call, const Tool& t) {
  // Every file the command opens, lists or writes goes through the allowed folders' descriptors,
  // and so do the listings that tell which files it wrote.
  cli::UseFileSystem confined(*files_);
  Snapshot before = TakeSnapshot(call.places);
  size_t refusedBefore = files_->refusals();
  Bounded run = CaptureBounded(*t.command, call.args);
  size_t refused = files_->refusals() - refusedBefore;
  const cli::Captured& c = run.captured;
  Snapshot after = TakeSnapshot(call.places);
  std::vector<std::string> written = Changed(before, after);
  auto trimNewlines = [](std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  };
  std::string text;
  std::string out = trimNewlines(c.out);
  if (!out.empty()) text += out + "\n";
  if (!written.empty()) {
    text += "Files written:\n";
    for (const auto& w : written) text += "  " + w + "\n";
    if (before.incomplete || after.incomplete) {
      text += "  (the folders were too large to list every file; some written files may be missing here)\n";
    }
  }
  if (run.tooLarge) {
    // The partial output is left out: it is cut at an arbitrary byte and would only mislead.
    text.clear();
    if (!written.empty()) {
      text += "Files written:\n";
      for (const auto& w : written) text += "  " + w + "\n";
    }
    return {text + tooLarge(t), true};
  }
  if (c.code != 0) {
    std::string err(cli::TrimSpace(c.err));
    if (err.empty()) err = "the command failed (exit " + std::to_string(c.code) + ")";
    text += "Error:\n" + err + "\n";
    if (refused > 0) text += refusedNote;
    return {trimNewlines(text), true};
  }
  if (cli::TrimSpace(c.out).empty() && written.empty()) text += "Done.\n";
  return {trimNewlines(text), false};
}

}  // namespace brindle::mcp
