// The tool catalogue: one assistant tool per command row, with its input schema generated from
// the command's own flag declarations (kinds, choices, ranges, required flags) and its row's
// positional arguments, its typed result where the command has a JSON form, and honest hints.
// Flags whose roles the server handles itself (overwriting, worker threads, changing files in
// place, asking for JSON) are not offered.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/json_out.h"

namespace brindle::mcp {

// The name of the property that carries text in place of files, for commands that read standard
// input.
inline constexpr const char* kTextProperty = "text";

// What the server knows about one offered property.
struct Prop {
  std::string flag;  // the flag's longest name; empty for a positional argument
  cli::FlagKind kind = cli::FlagKind::kText;
  cli::FlagRole role = cli::FlagRole::kPlain;
  const cli::ToolArgument* arg = nullptr;  // the positional argument, for one
  bool text = false;                       // the text given in place of files
};

struct Tool {
  const cli::Command* command = nullptr;
  cli::JValue schema;
  std::map<std::string, Prop> props;
  std::string overwriteFlag;  // the flag the server sets when it may replace outputs ("" for none)
  std::string applyFlag;      // the flag that would change files in place, never offered ("" for none)
  std::string jsonFlag;       // the flag the server sets to get the typed result ("" for none)
  std::optional<cli::JValue> outputSchema;  // the typed result's schema, for a command with a JSON form
  bool canWrite = false;                    // some call of the tool writes a file

  std::string Name() const { return "brindle_" + std::string(command->name); }
  std::string Title() const { return std::string(command->summary); }
  std::string Description() const;
  // The hints for a server started with or without --read-only and --overwrite.
  cli::JValue Annotations(bool readOnlyServer = false, bool overwrite = false) const;
  // The tool's entry in the tools/list answer.
  cli::JValue Listing(bool readOnlyServer, bool overwrite) const;
  std::vector<std::string> ArgumentNames() const;
  // The offered flag with this role, or null.
  const std::string* FlagFor(cli::FlagRole role) const;
};

// One tool per command, in the given order.
std::vector<Tool> BuildTools(std::span<const cli::Command* const> commands);
Tool BuildTool(const cli::Command& command);

}  // namespace brindle::mcp
