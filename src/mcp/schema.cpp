#include "mcp/schema.h"

#include "cli/flags.h"
#include "cli/numbers.h"
#include "mcp/capture.h"

namespace brindle::mcp {

namespace {

using cli::FlagKind;
using cli::FlagRole;

// Roles the server takes care of itself: it sets the overwrite flag from its own start-up
// option, chooses the workers, never changes files in place, and asks for JSON where the tool
// has a typed result.
bool hidden(FlagRole role, bool typedResult) {
  return role == FlagRole::kOverwrite || role == FlagRole::kWorkers || role == FlagRole::kApply ||
         (typedResult && role == FlagRole::kJSON);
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

// A bound of a number as the schema writes it: whole for an integer flag.
cli::JValue bound(FlagKind kind, double v) {
  if (kind == FlagKind::kInt) return static_cast<long long>(v);
  return v;
}

cli::JValue flagProperty(const cli::FlagSpec& flag) {
  cli::JValue p = cli::JValue::Map();
  p.Set("type", schemaType(flag.kind));
  std::string desc = flag.usage;
  if (!desc.empty() && desc.back() == '.') desc.pop_back();
  p.Set("description", desc);
  if (!flag.def.empty() && flag.def != "0" && flag.def != "false" && flag.kind != FlagKind::kBool) {
    if (flag.kind == FlagKind::kInt) {
      if (auto v = cli::ParseInt(flag.def)) p.Set("default", static_cast<long long>(*v));
    } else if (flag.kind == FlagKind::kNum) {
      if (auto v = cli::ParseFloat(flag.def)) p.Set("default", *v);
    } else {
      p.Set("default", flag.def);
    }
  }
  if (!flag.choices.empty()) {
    cli::JValue values = cli::JValue::Array();
    for (const auto& c : flag.choices) values.Push(c);
    p.Set("enum", std::move(values));
  }
  if (flag.kind == FlagKind::kInt || flag.kind == FlagKind::kNum) {
    if (flag.min) p.Set("minimum", bound(flag.kind, *flag.min));
    if (flag.max) p.Set("maximum", bound(flag.kind, *flag.max));
  }
  return p;
}

// The typed result's schema: the command's own where its JSON is an object, otherwise an object
// whose one member holds it (a client checks results against an object schema).
std::optional<cli::JValue> resultSchema(const cli::ToolResult& r) {
  if (r.schema.empty()) return std::nullopt;
  if (r.member.empty()) return cli::JValue::Raw(std::string(r.schema));
  cli::JValue s = cli::JValue::Map();
  s.Set("type", "object")
      .Set("properties",
           cli::JValue::Map().Set(std::string(r.member), cli::JValue::Raw(std::string(r.schema))));
  // A call with the flag the JSON form does not combine with answers in text only.
  if (r.notWith == FlagRole::kPlain) s.Set("required", cli::JValue::Array().Push(std::string(r.member)));
  return s;
}

}  // namespace

Tool BuildTool(const cli::Command& command) {
  Tool t;
  t.command = &command;
  const cli::ToolBehavior& behavior = command.tool;
  const bool typed = !behavior.result.schema.empty();
  t.outputSchema = resultSchema(behavior.result);
  t.canWrite = !behavior.readOnly || !behavior.defaultOutput.empty();
  cli::JValue props = cli::JValue::Map();
  cli::JValue required = cli::JValue::Array();
  std::vector<std::string> requiredFlags;
  for (const auto& flag : command.FlagSpecs()) {
    const std::string& name = flag.LongestName();
    if (flag.role == FlagRole::kOverwrite) t.overwriteFlag = name;
    if (flag.role == FlagRole::kApply) t.applyFlag = name;
    if (flag.role == FlagRole::kJSON && typed) t.jsonFlag = name;
    if (flag.role == FlagRole::kOutputPath) t.canWrite = true;
    if (hidden(flag.role, typed)) continue;
    props.Set(name, flagProperty(flag));
    t.props[name] = Prop{name, flag.kind, flag.role, nullptr};
    if (flag.required) requiredFlags.push_back(name);
  }
  for (const cli::ToolArgument& a : behavior.args) {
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
    t.props[name] = Prop{"", FlagKind::kText, FlagRole::kPlain, &a};
    // Text given in place of the files makes them optional.
    if (a.required && !behavior.takesText) required.Push(name);
  }
  if (behavior.takesText) {
    props.Set(kTextProperty,
              cli::JValue::Map()
                  .Set("type", "string")
                  .Set("description",
                       "the text itself, in place of files: the command reads it as it would read "
                       "standard input (at most " +
                           std::to_string(kMaxCallOutput >> 20) + " MiB)"));
    t.props[kTextProperty] = Prop{"", FlagKind::kText, FlagRole::kPlain, nullptr, true};
  }
  for (auto& f : requiredFlags) required.Push(std::move(f));
  cli::JValue schema = cli::JValue::Map();
  schema.Set("type", "object").Set("additionalProperties", false).Set("properties", std::move(props));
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

cli::JValue Tool::Annotations(bool readOnlyServer, bool overwrite) const {
  // A tool writes nothing when it never can or when the server refuses every write; it can
  // destroy a file only where the server lets it replace one.
  const bool writes = canWrite && !readOnlyServer;
  cli::JValue a = cli::JValue::Map();
  a.Set("title", Title())
      .Set("readOnlyHint", !writes)
      .Set("destructiveHint", writes && overwrite)
      .Set("idempotentHint", command->tool.idempotent)
      .Set("openWorldHint", false);
  return a;
}

cli::JValue Tool::Listing(bool readOnlyServer, bool overwrite) const {
  cli::JValue entry = cli::JValue::Map();
  entry.Set("name", Name())
      .Set("title", Title())
      .Set("description", Description())
      .Set("inputSchema", schema)
      .Set("annotations", Annotations(readOnlyServer, overwrite));
  if (outputSchema) entry.Set("outputSchema", *outputSchema);
  return entry;
}

std::vector<std::string> Tool::ArgumentNames() const {
  std::vector<std::string> names;
  for (const auto& a : command->tool.args) names.emplace_back(a.name);
  if (command->tool.takesText) names.emplace_back(kTextProperty);
  // Then the flags, in the order the schema lists them.
  for (const auto& [name, p] : props) {
    if (p.arg == nullptr && !p.text) names.push_back(name);
  }
  return names;
}

const std::string* Tool::FlagFor(cli::FlagRole role) const {
  for (const auto& [name, p] : props) {
    if (p.arg == nullptr && !p.text && p.role == role) return &p.flag;
  }
  return nullptr;
}

}  // namespace brindle::mcp
