#include "mcp/schema.h"

#include "cli/flags.h"

namespace brindle::mcp {

namespace {

Argument arg(const char* name, const char* kind, bool multi, bool required, const char* desc) {
  return Argument{name, desc, kind, multi, required};
}

const std::map<std::string, Behavior>& behaviors() {
  static const std::map<std::string, Behavior> table = [] {
    std::map<std::string, Behavior> t;
    auto files = [](const char* desc) { return std::vector<Argument>{arg("files", "file", true, true, desc)}; };
    t["compress-image"] = {false, false, false, files("the pictures to compress"), ""};
    t["resize-image"] = {false, false, false, files("the pictures to resize"), ""};
    t["convert-image"] = {false, false, false, files("the pictures to convert"), ""};
    t["remove-photo-location"] = {false, false, true,
                                  {arg("photos", "file", true, true, "the photos to clean, or, with check, only to inspect")}, ""};
    t["images-to-pdf"] = {false, false, false, {arg("images", "file", true, true, "the pictures, in page order")}, "images.pdf"};
    t["find-duplicate-files"] = {true, true, false, {arg("folders", "folder", true, true, "the folders to search")}, ""};
    t["batch-rename-files"] = {true, true, false,
                               {arg("paths", "path", true, true,
                                    "the files or folders to rename (this server only shows the plan; it never renames)")},
                               ""};
    t["folder-size-analyzer"] = {true, true, false,
                                 {arg("folder", "folder", false, true, "the folder to measure, inside an allowed folder")}, ""};
    t["file-type-checker"] = {true, true, false, {arg("paths", "path", true, true, "the files and folders to check")}, ""};
    t["split-file"] = {false, false, false, {arg("file", "file", false, true, "the file to split, or the first part to join")}, ""};
    t["word-counter"] = {true, true, false, files("the files to count (this server has no standard input)"), ""};
    t["case-converter"] = {true, true, false, files("the files to convert (this server has no standard input)"), ""};
    t["remove-duplicate-lines"] = {true, true, false, files("the files to clean (this server has no standard input)"), ""};
    t["json-formatter"] = {true, true, false, files("the JSON files to format (this server has no standard input)"), ""};
    t["csv-to-json"] = {true, true, false, files("the CSV files to convert (this server has no standard input)"), ""};
    t["base64-encode-decode"] = {true, true, false, files("the files to encode or decode (this server has no standard input)"), ""};
    t["hash-generator"] = {true, true, false,
                           {arg("files", "file", true, false,
                                "the files to hash (this server has no standard input); leave it out with check")},
                           ""};
    t["password-generator"] = {true, false, false, {}, ""};
    t["uuid-generator"] = {true, false, false, {}, ""};
    t["qr-code-generator"] = {true, false, false,
                              {arg("text", "text", false, false, "the text or link to encode; leave it out with wifi")}, ""};
    return t;
  }();
  return table;
}

bool hidden(const std::string& command, const std::string& name) {
  if (name == "force" || name == "jobs") return true;
  return command == "batch-rename-files" && name == "apply";
}

std::string longestName(const cli::FlagSpec& flag) {
  std::string best;
  for (const auto& n : flag.names) {
    if (n.size() > best.size()) best = n;
  }
  return best;
}

}  // namespace

const Behavior* BehaviorFor(const std::string& command) {
  auto it = behaviors().find(command);
  return it == behaviors().end() ? nullptr : &it->second;
}

Tool BuildTool(const cli::Command& command, const Behavior& behavior) {
  Tool t;
  t.command = &command;
  t.behavior = behavior;
  cli::JValue props = cli::JValue::Map();
  for (const auto& flag : command.FlagSpecs()) {
    std::string name = longestName(flag);
    if (hidden(command.name, name)) continue;
    cli::JValue p = cli::JValue::Map();
    const char* type = flag.kind == "int" ? "integer" : flag.kind == "num" ? "number" : flag.kind == "bool" ? "boolean" : "string";
    p.Set("type", type);
    std::string desc = flag.usage;
    if (!desc.empty() && desc.back() == '.') desc.pop_back();
    p.Set("description", desc);
    if (!flag.def.empty() && flag.def != "0" && flag.def != "false" && flag.kind != "bool") {
      if (flag.kind == "int") {
        if (auto v = cli::ParseInt(flag.def)) p.Set("default", static_cast<long long>(*v));
      } else if (flag.kind == "num") {
        if (auto v = cli::ParseFloat(flag.def)) p.Set("default", *v);
      } else {
        p.Set("default", flag.def);
      }
    }
    props.Set(name, std::move(p));
    t.props[name] = Prop{name, flag.kind, false};
  }
  cli::JValue required = cli::JValue::Array();
  for (const auto& a : behavior.args) {
    cli::JValue p = cli::JValue::Map();
    p.Set("description", a.desc);
    if (a.multi) {
      p.Set("type", "array");
      p.Set("items", cli::JValue::Map().Set("type", "string"));
    } else {
      p.Set("type", "string");
    }
    props.Set(a.name, std::move(p));
    t.props[a.name] = Prop{"", a.kind, a.multi};
    t.posByName[a.name] = a;
    if (a.required) required.Push(a.name);
  }
  cli::JValue schema = cli::JValue::Map();
  schema.Set("type", "object").Set("additionalProperties", false).Set("properties", std::move(props));
  if (!required.items().empty()) schema.Set("required", std::move(required));
  t.schema = std::move(schema);
  return t;
}

cli::Result<std::vector<Tool>> BuildTools(const std::vector<cli::Command>& commands) {
  std::vector<Tool> tools;
  for (const auto& c : commands) {
    const Behavior* b = BehaviorFor(c.name);
    if (b == nullptr) return cli::Errorf("no MCP behavior for command %s", c.name.c_str());
    tools.push_back(BuildTool(c, *b));
  }
  return tools;
}

std::string Tool::Description() const {
  std::string d = command->summary + ". Usage: brindle " + command->name + " " + command->usage + " (as on the command line).";
  if (!command->alias.empty()) d += " The same command is also called " + command->alias + " on the command line.";
  return d;
}

cli::JValue Tool::Annotations() const {
  cli::JValue a = cli::JValue::Map();
  a.Set("title", command->summary)
      .Set("readOnlyHint", behavior.readOnly)
      .Set("destructiveHint", false)
      .Set("idempotentHint", behavior.idempotent)
      .Set("openWorldHint", false);
  return a;
}

std::vector<std::string> Tool::ArgumentNames() const {
  std::vector<std::string> names;
  for (const auto& a : behavior.args) names.push_back(a.name);
  return names;
}

}  // namespace brindle::mcp
