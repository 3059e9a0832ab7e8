// One assistant tool per command: the behaviour table (positional arguments, whether a command
// writes), hidden flags, and input schemas generated from the commands' own flag declarations.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/error.h"
#include "cli/json_out.h"

namespace brindle::mcp {

struct Argument {
  std::string name;
  std::string desc;
  std::string kind;  // "file", "folder", "path" or "text"
  bool multi = false;
  bool required = false;
};

struct Behavior {
  bool readOnly = false;    // writes no file unless given an explicit output
  bool idempotent = false;
  bool inspect = false;     // writes unless its --check flag is given
  std::vector<Argument> args;
  std::string outDefault;   // output name supplied when a call names none
};

// What the server knows about one offered property.
struct Prop {
  std::string flag;  // the flag's longest name; empty for a positional argument
  std::string kind;
  bool multi = false;
};

struct Tool {
  const cli::Command* command = nullptr;
  Behavior behavior;
  cli::JValue schema;
  std::map<std::string, Prop> props;
  std::map<std::string, Argument> posByName;

  std::string Name() const { return "brindle_" + command->name; }
  std::string Description() const;
  cli::JValue Annotations() const;
  std::vector<std::string> ArgumentNames() const;
};

// The behaviour row of a command, or null when the table has none.
const Behavior* BehaviorFor(const std::string& command);
// One tool per command, in the given order; a command without a behaviour row is an error.
cli::Result<std::vector<Tool>> BuildTools(const std::vector<cli::Command>& commands);
Tool BuildTool(const cli::Command& command, const Behavior& behavior);

}  // namespace brindle::mcp
