// Running one command for a tool call in memory, with a ceiling on what it may print.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/command.h"
#include "cli/file_system.h"

namespace brindle::mcp {

// What one call may print on each stream, and the most text it may hand in. An answer is one
// JSON line that the assistant holds whole in memory, and a command that prints more than this
// is better told to write a file.
inline constexpr size_t kMaxCallOutput = size_t{8} << 20;

struct Bounded {
  cli::Captured captured;
  bool tooLarge = false;               // a stream passed the ceiling and the command was stopped there
  std::vector<cli::Picture> pictures;  // what the run showed as pictures
};

// Runs the command with stdinText as its standard input, no colours and no command-line advice
// in its messages. A stream that would pass limit bytes fails its write, so the command stops as
// it would on a full disk.
// Every file the run reaches goes through files (null: the plain file system).
Bounded CaptureBounded(const cli::Command& command, const std::vector<std::string>& args,
                       const std::string& stdinText = "", size_t limit = kMaxCallOutput,
                       cli::FileSystem* files = nullptr);

}  // namespace brindle::mcp
