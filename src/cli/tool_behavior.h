// How the assistant server offers a command as a tool: its positional arguments and what they
// name, whether it writes files, and the output it writes when a call names none.
#pragma once

#include <span>
#include <string_view>

namespace brindle::cli {

// What a positional argument names; paths are checked against the allowed folders.
enum class ArgKind { kFile, kFolder, kPath, kText };

struct ToolArgument {
  std::string_view name = {};  // the property name in the tool's input schema
  ArgKind kind = ArgKind::kText;
  bool multi = false;  // a list of values
  bool required = false;
  std::string_view desc = {};
  // For an argument that may be left out when a flag whose role is kInputFile is given: how to
  // say so in the error when both are missing ("give check to verify a checksum file").
  std::string_view orInputFlag = {};
};

struct ToolBehavior {
  bool readOnly = false;  // writes no file unless given an explicit output
  bool idempotent = false;
  std::span<const ToolArgument> args = {};
  std::string_view defaultOutput = {};  // output name supplied when a call names none ("" for none)
};

}  // namespace brindle::cli
