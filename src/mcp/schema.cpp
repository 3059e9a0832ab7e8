/*
 * Turns command declarations into tools a client can call. BuildTool fills two views of the same
 * flags and arguments: the JSON schema shown to the client, and the props table that
 * Server::Prepare uses to look up what a call sends. A Tool keeps pointers to its command and to
 * that command's arguments, so the commands must outlive the tools.
 */
#include "mcp/schema.h"

#include "cli/flags.h"
#include "cli/numbers.h"

namespace brindle::mcp {

namespace {

using cli::FlagKind;
using cli::FlagRole;

// Roles the server takes care of itself: it sets the overwrite flag from its own start-up
// option, runs one input at a time, and never changes files in place.
bool hidden(FlagRole role) {
  return role == FlagRole::kOverwrite || role == FlagRole::kWorkers || role == FlagRole::kApply;
}

const char* schemaType(FlagKind kind) {
  switch (kind) {
    case FlagKind::kInt:
      return "integer";
    case FlagKind::kNum:
      return "number";
    case FlagKind::kBool:
      return "boolean";
    case FlagKind::kText:
    // A size travels as text, so the command's own parser reads it.
    case FlagKind::kSize:
      return "string";
  }
  return "string";
}

}  // namespace

Tool BuildTool(const cli::Command& command) {
  Tool t;
  t.command = &command;
  cli::JValue props = cli::JValue::Map();
  for (const auto& flag : command.FlagSpecs()) {
    const std::string& name = flag.LongestName();
    // Noted before the hidden roles are skipped: the client never sees this flag, but Prepare adds
    // it to writing calls when the server runs with overwrite on.
    if (flag.role == FlagRole::kOverwrite) t.overwriteFlag = name;
    if (flag.role == FlagRole::kApply) t.applyFlag = name;
    if (hidden(flag.role)) continue;
    cli::JValue p = cli::JValue::Map();
    p.Set("type", schemaType(flag.kind));
    std::string desc = flag.usage;
    if (!desc.empty() && desc.back() == '.') desc.pop_back();
    p.Set("description", desc);
    // Empty, zero and false defaults are left out. Numeric defaults are parsed so that "80"
    // appears as the number 80, and one that does not parse is omitted.
    if (!flag.def.empty() && flag.def != "0" && flag.def != "false" && flag.kind != FlagKind::kBool) {
      if (flag.kind == FlagKind::kInt) {
        if (auto v = cli::ParseInt(flag.def)) p.Set("default", static_cast<long long>(*v));
      } else if (flag.kind == FlagKind::kNum) {
        if (auto v = cli::ParseFloat(flag.def)) p.Set("default", *v);
      } else {
        p.Set("default", flag.def);
      }
    }
    props.Set(name, std::move(p));
    // The null last field marks a flag; Prepare uses it to choose between addFlag and
    // addPositional.
    t.props[name] = Prop{name, flag.kind, flag.role, nullptr};
  }
  cli::JValue required = cli::JValue::Array();
  for (const cli::ToolArgument& a : command.tool.args) {
    std::string name(a.name);
    cli::JValue p = cli::JValue::Map();
    p.Set("description", std::string(a.desc));
    if (a.multi) {
      p.Set("type", "array");
      p.Set("items", cli::JValue::Map().Set("type", "string"));
    } else {
      p.Set("type", "string");
    }
    props.Set(name, std::move(p));
    // Arguments are entered after the flags, so one sharing a flag's name would take over its
    // entry in the table.
    t.props[name] = Prop{"", FlagKind::kText, FlagRole::kPlain, &a};
    if (a.required) required.Push(name);
  }
  cli::JValue schema = cli::JValue::Map();
  // Matches Prepare, which refuses a call with a name that is not in props.
  schema.Set("type", "object").Set("additionalProperties", false).Set("properties", std::move(props));
  // The member is written only when at least one argument is required.
  if (!required.items().empty()) schema.Set("required", std::move(required));
  t.schema = std::move(schema);
  return t;
}

std::vector<Tool> BuildTools(std::span<const cli::Command* const> commands) {
  std::vector<Tool> tools;
  tools.reserve(commands.size());
  for (const cli::Command* c : commands) tools.push_back(BuildTool(*c));
  return tools;
}

std::string Tool::Description() const {
  std::string name(command->name);
  std::string d = std::string(command->summary) + ". Usage: brindle " + name + " " +
                  std::string(command->usage) + " (as on the command line).";
  if (!command->alias.empty()) {
    d += " The same command is also called " + std::string(command->alias) + " on the command line.";
  }
  return d;
}

cli::JValue Tool::Annotations() const {
  cli::JValue a = cli::JValue::Map();
  a.Set("title", std::string(command->summary))
      .Set("readOnlyHint", command->tool.readOnly)
      .Set("destructiveHint", false)
      .Set("idempotentHint", command->tool.idempotent)
      .Set("openWorldHint", false);
  return a;
}

std::vector<std::string> Tool::ArgumentNames() const {
  std::vector<std::string> names;
  for (const auto& a : command->tool.args) names.emplace_back(a.name);
  return names;
}

// Hidden flags were never put in props, so asking for their roles gives null. Positional entries
// carry the plain role and are skipped by the arg test. The pointer refers into props and lasts
// only as long as that entry.
const std::string* Tool::FlagFor(cli::FlagRole role) const {
  for (const auto& [name, p] : props) {
    if (p.arg == nullptr && p.role == role) return &p.flag;
  }
  return nullptr;
}

}  // namespace brindle::mcp
