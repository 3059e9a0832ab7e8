// How the assistant server offers a command as a tool: its positional arguments and what they
// name, whether it writes files, and the output it writes when a call names none.
#pragma once

#include <span>
#include <string_view>

#include "cli/flags.h"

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

// The command's JSON form (what its flag with the role kJSON prints), offered as the tool's typed
// result.
struct ToolResult {
  // The JSON Schema of what the command prints with its JSON flag ("" when it has no JSON form).
  std::string_view schema = {};
  // When that JSON is not always an object: the member of the result object that holds it.
  std::string_view member = {};
  // A role whose flag the JSON form does not combine with: a call that sets it gets text only.
  FlagRole notWith = FlagRole::kPlain;
};

struct ToolBehavior {
  bool readOnly = false;  // writes no file unless given an explicit output
  bool idempotent = false;
  std::span<const ToolArgument> args = {};
  std::string_view defaultOutput = {};  // output name supplied when a call names none ("" for none)
  // The command reads standard input when it is given no files, so a call may give the text
  // itself instead (the "text" argument).
  bool takesText = false;
  ToolResult result = {};
  // The command can show its result as a picture (Ctx::ShowPicture), which a host may pass on.
  bool showsPicture = false;
};

}  // namespace brindle::cli
