// The application record: dispatch to help, version, extra commands and table commands;
// suggestions for mistyped names; running a command in memory (Capture).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/strings.h"
#include "cli/version.h"

namespace brindle::cli {

inline constexpr const char* kVersion = kBrindleVersion;

struct App {
  std::string version = kVersion;
  std::span<const Command* const> commands;  // the rows, in help order; not owned
  std::vector<ExtraCommand> extras;

  int Run(const std::vector<std::string>& args, IO io) const;
  const Command* Find(const std::string& name) const;
  std::string HelpText() const;
  int Unknown(const std::string& name, IO io) const;
};

// The command help page.
std::string CommandHelp(const Command& command);

struct Captured {
  std::string out;
  std::string err;
  int code = 0;
};
// Runs a command entirely in memory: stdin from the text, no colours, no keyboard.
Captured Capture(const Command& command, const std::string& stdinText, const std::vector<std::string>& args,
                 FileSystem* files = nullptr);

}  // namespace brindle::cli
