// The tool catalogue: one assistant tool per command row, with its input schema generated from
// the command's own flag declarations and its row's positional arguments. Flags whose roles the
// server handles itself (overwriting, worker threads, changing files in place) are not offered.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/json_out.h"

namespace brindle::mcp {

// What the server knows about one offered property.
struct Prop {
  std::string flag;  // the flag's longest name; empty for a positional argument
  cli::FlagKind kind = cli::FlagKind::kText;
  cli::FlagRole role = cli::FlagRole::kPlain;
  const cli::ToolArgument* arg = nullptr;  // the positional argument, for one
};

struct Tool {
  const cli::Command* command = nullptr;
  cli::JValue schema;
  std::map<std::string, Prop> props;
  std::string overwriteFlag;  // the flag the server sets when it may replace outputs ("" for none)
  std::string applyFlag;      // the flag that would change files in place, never offered ("" for none)

  std::string Name() const { return "brindle_" + std::string(command->name); }
  std::string Description() const;
  cli::JValue Annotations() const;
  std::vector<std::string> ArgumentNames() const;
  // The offered flag with this role, or null.
  const std::string* FlagFor(cli::FlagRole role) const;
};

// One tool per command, in the given order.
std::vector<Tool> BuildTools(std::span<const cli::Command* const> commands);
Tool BuildTool(const cli::Command& command);

}  // namespace brindle::mcp
