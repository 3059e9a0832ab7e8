#include "mcp/server.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <new>

#include "cli/app.h"
#include "cli/flags.h"
#include "cli/format.h"
#include "cli/paths.h"
#include "cli/run.h"
#include "cli/strings.h"
#include "data/json.h"
#include "mcp/capture.h"
#include "mcp/confined.h"
#include "registry/registry.h"

namespace brindle::mcp {

using cli::Errorf;
using cli::Fail;
using cli::JValue;
using data::JsonNode;

namespace {

const std::array<const char*, 5> kProtocolVersions = {"2026-07-28", "2025-11-25", "2025-06-18", "2025-03-26",
                                                      "2024-11-05"};

std::string lowerASCII(std::string s) { return cli::ToLowerASCII(s); }

// The decoded name of a raw member name, or the raw text when it does not decode.
std::string memberName(std::string_view raw) {
  auto d = data::DecodeJSONString(raw);
  return d ? *d : std::string(raw);
}

// The value of the last member whose name matches without regard to letter case.
const JsonNode* member(const JsonNode* obj, std::string_view name) {
  if (obj == nullptr || obj->kind() != JsonNode::kObject) return nullptr;
  const JsonNode* found = nullptr;
  std::string want = lowerASCII(std::string(name));
  for (size_t i = 0; i < obj->keys().size(); ++i) {
    if (lowerASCII(memberName(obj->keys()[i])) == want) found = &obj->vals()[i];
  }
  return found;
}

// A text member: nullopt when present with another type; "" when missing or null.
std::optional<std::string> textOf(const JsonNode* v) {
  if (v == nullptr || v->IsNull()) return std::string();
  if (v->kind() != JsonNode::kString) return std::nullopt;
  auto d = data::DecodeJSONString(v->raw());
  if (!d) return std::nullopt;
  return *d;
}

std::string compact(const JsonNode& n) { return data::EncodeJSONDocument(n, "", true); }

JValue rpcErrorValue(const RPCError& e) {
  JValue v = JValue::Object();
  v.Set("code", static_cast<long long>(e.code)).Set("message", e.message);
  if (e.data) v.Set("data", *e.data);
  return v;
}

std::string envelope(const std::string& rawID, const std::optional<JValue>& result, const std::optional<RPCError>& error) {
  JValue v = JValue::Object();
  v.Set("jsonrpc", "2.0").Set("id", JValue::Raw(rawID));
  if (result) v.Set("result", *result);
  if (error) v.Set("error", rpcErrorValue(*error));
  return cli::EncodeJSON(v, false);
}

bool hasFlag(const std::vector<std::string>& args, const std::string& name) {
  return std::find(args.begin(), args.end(), "--" + name) != args.end();
}

bool isPathKind(const std::string& kind) { return kind == "file" || kind == "path" || kind == "folder"; }

cli::Result<std::string> oneString(const JsonNode& raw, const std::string& key) {
  auto s = textOf(&raw);
  if (!s) return Errorf("%s: expected a string", key.c_str());
  return *s;
}

cli::Result<std::vector<std::string>> stringList(const JsonNode& raw, bool multi) {
  std::vector<std::string> out;
  if (multi) {
    if (raw.IsNull()) return out;
    if (raw.kind() == JsonNode::kArray) {
      bool ok = true;
      for (const auto& item : raw.vals()) {
        auto s = textOf(&item);
        if (!s) {
          ok = false;
          break;
        }
        out.push_back(*s);
      }
      if (ok) return out;
      out.clear();
    }
    if (raw.kind() == JsonNode::kString) {
      auto s = textOf(&raw);
      if (s) return std::vector<std::string>{*s};
    }
    return Errorf("expected a list of paths");
  }
  auto s = textOf(&raw);
  if (!s || raw.IsNull()) return Errorf("expected a string");
  if (!s->empty()) out.push_back(*s);
  return out;
}

// Start-up options: the usual flag syntax, stopping at the first positional argument.
cli::Result<Options> parseOptions(const std::vector<std::string>& args, std::vector<std::string>& rest) {
  Options o;
  size_t i = 0;
  while (i < args.size()) {
    auto next = cli::NextFlag(args, i);
    if (!next) return cli::Fail(next.error());
    if (!*next) break;
    cli::FlagToken& t = **next;
    const std::string& name = t.name;
    if (name == "overwrite" || name == "read-only") {
      bool v = true;
      if (t.hasValue) {
        auto b = cli::ParseBool(t.value);
        if (!b) return Errorf("invalid boolean value %s for -%s: parse error", cli::Quote(t.value).c_str(), name.c_str());
        v = *b;
      }
      (name == "overwrite" ? o.overwrite : o.readOnly) = v;
      continue;
    }
    if (name == "allow") {
      if (auto taken = cli::TakeValue(t, args, i); !taken) return cli::Fail(taken.error());
      o.allow.push_back(t.value);
      continue;
    }
    if (name == "h" || name == "help") return Errorf("flag: help requested");
    return Errorf("unknown flag -%s", name.c_str());
  }
  rest.assign(args.begin() + static_cast<ptrdiff_t>(i), args.end());
  return o;
}

}  // namespace

bool Supported(const std::string& version) {
  return std::find(kProtocolVersions.begin(), kProtocolVersions.end(), version) != kProtocolVersions.end();
}

std::string HelpText() {
  return "brindle mcp: serve the brindle tools to a coding assistant over MCP (stdio).\n"
         "\n"
         "The assistant starts this program and talks JSON-RPC to it on standard input and output: one message per line,\n"
         "nothing else on stdout. Every brindle command becomes a tool, named brindle_<command>. Nothing leaves the computer.\n"
         "\n"
         "Usage:\n"
         "  brindle mcp [--allow <folder>]... [--overwrite] [--read-only]\n"
         "\n"
         "Flags:\n"
         "  --allow <folder>  a folder the tools may read and write; give it once per folder.\n"
         "                    Without it, tools that take no files still work and every file tool call is refused.\n"
         "  --overwrite       let a tool replace an output file that already exists. Without it, a tool\n"
         "                    never overwrites: if the output is taken, the call fails and says so.\n"
         "  --read-only       refuse every call that would write a file.\n"
         "  -h, --help        show this help\n"
         "\n"
         "Example:\n"
         "  brindle mcp --allow ~/Pictures\n"
         "\n"
         "Projects, with the current folder allowed:\n"
         "  cd ~/project && brindle mcp --allow .\n";
}

cli::Result<Server> Server::NewFor(const std::vector<std::string>& args, const std::string& version,
                                   std::vector<cli::Command> commands, cli::IO io) {
  std::vector<std::string> rest;
  auto opts = parseOptions(args, rest);
  if (!opts) return Fail(opts.error());
  if (!rest.empty()) {
    return Errorf("mcp takes no inputs (got %s); its options are --allow, --overwrite and --read-only",
                  cli::Quote(rest[0]).c_str());
  }
  if (opts->readOnly && opts->overwrite) return Errorf("--read-only and --overwrite contradict each other; give only one");
  Server s;
  s.version_ = version;
  s.options_ = *opts;
  s.io_ = io;
  s.io_.progressFd = -1;  // the streams carry the protocol: no progress line, ever
  auto policy = Policy::New(opts->allow);
  if (!policy) return Fail(policy.error());
  s.policy_ = std::move(*policy);
  auto files = ConfinedFileSystem::New(s.policy_.dirs(), opts->readOnly);
  if (!files) return Fail(files.error());
  s.files_ = std::make_shared<ConfinedFileSystem>(std::move(*files));
  s.commands_ = std::move(commands);
  auto tools = BuildTools(s.commands_);
  if (!tools) return Fail(tools.error());
  s.tools_ = std::move(*tools);
  return s;
}

int Server::Serve() {
  std::string buf;
  std::string pending;
  std::vector<char> chunk(4096);
  auto handle = [&](std::string_view line) -> bool {
    if (cli::TrimSpace(line).empty()) return true;
    std::optional<std::string> answer;
    try {
      answer = HandleLine(line);
    } catch (const std::bad_alloc&) {
      // Tool calls answer this themselves; this is a request too large to even read.
      answer = envelope("null", std::nullopt, RPCError{-32603, "Internal error: out of memory", std::nullopt});
    }
    if (!answer) return true;
    *answer += '\n';
    auto st = io_.out->Write(*answer);
    if (st) st = io_.out->Flush();
    if (!st) {
      (void)io_.err->Write("brindle mcp: " + st.error().message() + "\n");
      (void)io_.err->Flush();
      return false;
    }
    return true;
  };
  for (;;) {
    auto n = io_.in->Read(chunk.data(), chunk.size());
    if (!n) {
      (void)io_.err->Write("brindle mcp: reading standard input: " + n.error().message() + "\n");
      (void)io_.err->Flush();
      return 1;
    }
    if (*n == 0) break;
    size_t start = 0;
    std::string_view got(chunk.data(), *n);
    for (;;) {
      size_t nl = got.find('\n', start);
      if (nl == std::string_view::npos) {
        pending.append(got.substr(start));
        break;
      }
      std::string_view line;
      if (pending.empty()) {
        line = got.substr(start, nl - start);
        if (!handle(line)) return 1;
      } else {
        pending.append(got.substr(start, nl - start));
        std::string whole;
        whole.swap(pending);
        if (!handle(whole)) return 1;
      }
      start = nl + 1;
    }
  }
  if (!pending.empty() && !handle(pending)) return 1;
  (void)io_.out->Flush();
  return 0;
}

std::optional<std::string> Server::HandleLine(std::string_view line) {
  auto notJSON = [&](const std::string& why) {
    (void)io_.err->Write("brindle mcp: a line was not JSON: " + why + "\n");
    (void)io_.err->Flush();
    RPCError e{-32700, "Parse error", std::nullopt};
    return envelope("null", std::nullopt, e);
  };
  auto doc = data::ParseJSON(std::string(line));
  if (!doc) return notJSON(doc.error().msg);
  const JsonNode& root = doc->root();
  if (root.IsNull()) return std::nullopt;  // decodes to an empty request: nothing to answer
  if (root.kind() != JsonNode::kObject) return notJSON("a request must be a JSON object");
  const JsonNode* idNode = member(&root, "id");
  const JsonNode* params = member(&root, "params");
  auto method = textOf(member(&root, "method"));
  if (!method) return notJSON("the member \"method\" must be a string");
  if (!textOf(member(&root, "jsonrpc"))) return notJSON("the member \"jsonrpc\" must be a string");
  if (params != nullptr && params->IsNull()) params = nullptr;
  std::string rawID = idNode ? compact(*idNode) : "";
  bool hasID = !rawID.empty() && rawID != "null";
  if (method->empty()) {
    if (!hasID) return std::nullopt;
    RPCError e{-32600, "Invalid Request: no method", std::nullopt};
    return envelope(rawID, std::nullopt, e);
  }
  Answer a = dispatch(*method, params);
  if (!hasID) {
    if (a.error) {
      (void)io_.err->Write("brindle mcp: " + *method + ": " + a.error->message + "\n");
      (void)io_.err->Flush();
    }
    return std::nullopt;
  }
  if (a.error) return envelope(rawID, std::nullopt, a.error);
  return envelope(rawID, a.result, std::nullopt);
}

Server::Answer Server::dispatch(const std::string& method, const JsonNode* params) {
  if (method == "ping") return {JValue::Map(), std::nullopt};
  if (method == "initialize") return {initialize(params), std::nullopt};
  if (method == "tools/list") return {listTools(), std::nullopt};
  if (method == "tools/call") return callTool(params);
  if (method == "server/discover") return {discover(), std::nullopt};
  if (method == "notifications/initialized" || method == "notifications/cancelled") return {};
  return {std::nullopt, RPCError{-32601, "Method not found: " + method, std::nullopt}};
}

JValue Server::serverInfo() const { return JValue::Map().Set("name", "brindle").Set("version", version_); }

std::string Server::Instructions() const {
  std::string s =
      "Use these tools for local file jobs instead of writing a script: compressing, resizing and converting pictures, "
      "stripping photo location data, hashing, QR codes, counting words, cleaning up text and CSV or JSON, making "
      "passwords, UUIDs and PDFs. Each tool is one brindle command and returns what the command prints; a tool that "
      "writes files lists them under \"Files written\".\n";
  s += "Access: files are readable and writable only inside the folders this server was started with (" + policy_.List() + "). ";
  s += "Paths are resolved with their symlinks before the check, so \"..\" and links cannot reach outside. ";
  if (options_.readOnly) {
    s += "The server was started with --read-only: every call that would write a file is refused.\n";
  } else {
    s += "A tool never overwrites an existing file, never changes an input in place and never deletes anything: the "
         "output goes to a new file, and if that name is taken the call fails and says so. ";
    s += options_.overwrite ? "This server was started with --overwrite, so an output file that already exists may be replaced.\n"
                            : "Start the server with --overwrite only if replacing an existing output is wanted.\n";
  }
  s += "rename: brindle_batch-rename-files only shows its plan here (there is no apply), and commands that read standard "
       "input need files given by name.";
  return s;
}

JValue Server::initialize(const JsonNode* params) {
  std::string asked;
  if (auto v = textOf(member(params, "protocolVersion"))) asked = *v;
  std::string chosen = Supported(asked) ? asked : kDefaultProtocol;
  versionIn_ = chosen;
  JValue r = JValue::Map();
  r.Set("protocolVersion", chosen)
      .Set("capabilities", JValue::Map().Set("tools", JValue::Map().Set("listChanged", false)))
      .Set("serverInfo", serverInfo())
      .Set("instructions", Instructions());
  return r;
}

JValue Server::discover() const {
  JValue versions = JValue::Array();
  for (const char* v : kProtocolVersions) {
    if (std::string(v) >= "2025-11-25") versions.Push(v);
  }
  JValue r = JValue::Map();
  r.Set("resultType", "complete")
      .Set("supportedVersions", std::move(versions))
      .Set("capabilities", JValue::Map().Set("tools", JValue::Map()))
      .Set("_meta", JValue::Map().Set("io.modelcontextprotocol/serverInfo", serverInfo()))
      .Set("instructions", Instructions());
  return r;
}

bool Server::completeResults() const { return versionIn_.empty() || versionIn_ >= "2025-11-25"; }

JValue Server::listTools() const {
  JValue list = JValue::Array();
  for (const auto& t : tools_) {
    list.Push(JValue::Map()
                  .Set("name", t.Name())
                  .Set("description", t.Description())
                  .Set("inputSchema", t.schema)
                  .Set("annotations", t.Annotations()));
  }
  JValue r = JValue::Map();
  r.Set("tools", std::move(list));
  if (completeResults()) r.Set("resultType", "complete");
  return r;
}

std::string Server::requestedVersion(const JsonNode* params) const {
  if (auto v = textOf(member(member(params, "_meta"), "io.modelcontextprotocol/protocolVersion")); v && !v->empty()) {
    return *v;
  }
  return versionIn_;
}

std::optional<RPCError> Server::checkVersion(const JsonNode* params) {
  std::string v = requestedVersion(params);
  if (v.empty()) {
    if (versionIn_.empty()) versionIn_ = kDefaultProtocol;
    return std::nullopt;
  }
  if (Supported(v)) {
    if (versionIn_.empty()) versionIn_ = v;
    return std::nullopt;
  }
  JValue supported = JValue::Array();
  for (const char* s : kProtocolVersions) supported.Push(s);
  return RPCError{-32022, "Unsupported protocol version", JValue::Map().Set("requested", v).Set("supported", supported)};
}

const Tool* Server::tool(const std::string& name) const {
  for (const auto& t : tools_) {
    if (t.Name() == name) return &t;
  }
  return nullptr;
}

JValue Server::toolResult(const std::string& text, bool isError) const {
  JValue r = JValue::Map();
  r.Set("content", JValue::Array().Push(JValue::Map().Set("type", "text").Set("text", text)));
  r.Set("isError", isError);
  if (completeResults()) r.Set("resultType", "complete");
  return r;
}

Server::Answer Server::callTool(const JsonNode* params) {
  auto invalid = [] {
    return Answer{std::nullopt, RPCError{-32602, "Invalid params: tools/call needs a name and its arguments", std::nullopt}};
  };
  if (params != nullptr && params->kind() != JsonNode::kObject) return invalid();
  if (params == nullptr) return invalid();
  auto name = textOf(member(params, "name"));
  if (!name) return invalid();
  const JsonNode* args = member(params, "arguments");
  if (args != nullptr && !args->IsNull() && args->kind() != JsonNode::kObject) return invalid();
  if (auto err = checkVersion(params)) return {std::nullopt, *err};
  const Tool* t = tool(*name);
  if (t == nullptr) return {std::nullopt, RPCError{-32602, "Unknown tool: " + *name, std::nullopt}};
  std::map<std::string, const JsonNode*> arguments;
  if (args != nullptr && args->kind() == JsonNode::kObject) {
    for (size_t i = 0; i < args->keys().size(); ++i) arguments[memberName(args->keys()[i])] = &args->vals()[i];
  }
  // A call that runs out of memory is still one answer, and the server goes on with the next line.
  try {
    auto call = Prepare(*t, arguments);
    if (!call) return {toolResult(call.error().message(), true), std::nullopt};
    auto [text, isError] = Execute(*call, *t);
    JValue result = toolResult(text, isError);
    // Escaping can make the answer line longer than the text; the ceiling holds for the line.
    if (cli::EncodeJSON(result, false).size() > kMaxCallOutput) result = toolResult(tooLarge(*t), true);
    return {std::move(result), std::nullopt};
  } catch (const std::bad_alloc&) {
    return {toolResult("Error:\nthe call ran out of memory and was stopped; give it a smaller input", true),
            std::nullopt};
  }
}

std::string Server::tooLarge(const Tool& t) const {
  std::string why = "the output was too large to return (more than " + std::to_string(kMaxCallOutput >> 20) +
                    " MiB), so the command was stopped; ";
  why += t.props.count("output") != 0 ? "write it to a file with the output argument instead"
                                      : "ask for less at a time, for example one file per call";
  return "Error:\n" + why;
}

cli::Result<std::vector<std::string>> Server::plainFlag(const std::string& key, const JsonNode& raw,
                                                        const std::string& flag, const std::string& kind) const {
  std::vector<std::string> out;
  if (kind == "int") {
    if (raw.IsNull()) return std::vector<std::string>{"--" + flag, "0"};
    bool plain = raw.kind() == JsonNode::kNumber && raw.raw().find_first_of(".eE") == std::string_view::npos;
    // Valid JSON has no leading zeros, so the text reads as the decimal integer it shows.
    cli::Result<int64_t> v = plain ? cli::ParseInt(std::string(raw.raw())) : cli::Result<int64_t>(0);
    if (!plain || !v) return Errorf("%s: expected a whole number", key.c_str());
    return std::vector<std::string>{"--" + flag, std::to_string(*v)};
  }
  if (kind == "num") {
    if (raw.IsNull()) return std::vector<std::string>{"--" + flag, "0"};
    if (raw.kind() != JsonNode::kNumber) return Errorf("%s: expected a number", key.c_str());
    auto v = cli::ParseFloat(std::string(raw.raw()));
    if (!v) return Errorf("%s: expected a number", key.c_str());
    return std::vector<std::string>{"--" + flag, cli::FormatG(*v)};
  }
  if (kind == "bool") {
    if (raw.IsTrue()) return std::vector<std::string>{"--" + flag};
    if (raw.IsFalse() || raw.IsNull()) return out;
    return Errorf("%s: expected true or false", key.c_str());
  }
  auto s = oneString(raw, key);
  if (!s) return Fail(s.error());
  if (s->empty()) return out;
  return std::vector<std::string>{"--" + flag, *s};
}

cli::Result<std::string> Server::checkInput(const std::string& path, const std::string& kind) const {
  auto r = policy_.Check(path, "input");
  if (!r) return r;
  struct stat st;
  if (stat(r->c_str(), &st) != 0) return Errorf("input %s: no such file or folder", r->c_str());
  if (kind == "folder" && !S_ISDIR(st.st_mode)) return Errorf("input %s is not a folder", r->c_str());
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    return Errorf("input %s is not a regular file; this server reads only files and folders, never pipes, devices or sockets",
                  r->c_str());
  }
  return r;
}

cli::Result<std::string> Server::checkOutput(const std::string& path) const {
  auto r = policy_.Check(path, "output");
  if (!r) return r;
  if (!cli::Exists(*r) || cli::IsDir(*r) || options_.overwrite) return r;
  return Errorf("output %s already exists; this server does not replace files (start it with --overwrite to allow that)",
                r->c_str());
}

cli::Result<std::string> Server::defaultOutput(const std::string& name, const std::vector<std::string>& inputs) const {
  if (auto only = policy_.Only()) return cli::JoinPath(*only, name);
  if (inputs.empty()) {
    return Errorf("no folder is allowed, so %s cannot be written: start the server with --allow <folder>", name.c_str());
  }
  return cli::JoinPath(cli::DirName(inputs[0]), name);
}

cli::Result<Call> Server::Prepare(const Tool& t, const std::map<std::string, const JsonNode*>& arguments) {
  std::vector<std::string> flags, positional;
  struct Pending {
    std::string path;
    std::string kind;
  };
  std::vector<Pending> placed;
  for (const auto& [name, value] : arguments) {
    auto it = t.props.find(name);
    if (it == t.props.end()) {
      std::string names;
      for (const auto& n : t.ArgumentNames()) names += (names.empty() ? "" : ", ") + n;
      return Errorf("unknown argument %s; the arguments of %s are %s", cli::Quote(name).c_str(), t.Name().c_str(),
                    names.c_str());
    }
    const Prop& p = it->second;
    if (!p.flag.empty()) {
      if (p.flag == "o" || p.flag == "output") {
        auto s = oneString(*value, name);
        if (!s) return Fail(s.error());
        if (s->empty()) continue;
        if (options_.readOnly) return Errorf("--read-only: this server may not write files, so -o cannot be used");
        auto out = checkOutput(*s);
        if (!out) return Fail(out.error());
        // A trailing slash asks for a folder; resolution drops it, so it is put back.
        if (s->back() == '/' && out->back() != '/') *out += '/';
        flags.push_back("--" + p.flag);
        flags.push_back(*out);
        continue;
      }
      if ((p.flag == "c" || p.flag == "check") && p.kind == "text") {
        auto s = oneString(*value, name);
        if (!s) return Fail(s.error());
        if (s->empty()) continue;
        auto in = checkInput(*s, "file");
        if (!in) return Fail(in.error());
        flags.push_back("--" + p.flag);
        flags.push_back(*in);
        continue;
      }
      auto f = plainFlag(name, *value, p.flag, p.kind);
      if (!f) return Fail(f.error());
      flags.insert(flags.end(), f->begin(), f->end());
      continue;
    }
    auto values = stringList(*value, p.multi);
    if (!values) return Errorf("%s: %s", name.c_str(), values.error().message().c_str());
    const Argument& a = t.posByName.at(name);
    if (values->empty() && a.required) return Errorf("%s is required", name.c_str());
    for (auto& v : *values) {
      if (isPathKind(a.kind)) {
        auto in = checkInput(v, a.kind);
        if (!in) return Fail(in.error());
        v = *in;
        placed.push_back({v, a.kind});
      }
      positional.push_back(v);
    }
  }
  // Arguments the call leaves out entirely: a required one is still required.
  for (const auto& a : t.behavior.args) {
    if (a.required && arguments.find(a.name) == arguments.end()) return Errorf("%s is required", a.name.c_str());
  }
  if (t.command->name == "hash-generator" && positional.empty() && !hasFlag(flags, "check")) {
    return Errorf("files is required (or give check to verify a checksum file)");
  }
  Call call;
  bool deep = hasFlag(flags, "r") || hasFlag(flags, "recursive");
  for (const auto& p : placed) {
    if (p.kind != "file" && cli::IsDir(p.path)) {
      call.places.push_back({p.path, deep});
    } else {
      call.places.push_back({cli::DirName(p.path), false});
    }
  }
  bool writes = !t.behavior.readOnly && !(t.behavior.inspect && hasFlag(flags, "check"));
  if (writes) {
    if (options_.readOnly) {
      return Errorf("--read-only: this server may not write files, and %s writes one", t.Name().c_str());
    }
    if (options_.overwrite) flags.push_back("--force");
  }
  if (!t.behavior.outDefault.empty() && !hasFlag(flags, "o") && !hasFlag(flags, "output")) {
    if (options_.readOnly) {
      return Errorf("--read-only: this server may not write files, and %s writes one", t.Name().c_str());
    }
    auto out = defaultOutput(t.behavior.outDefault, positional);
    if (!out) return Fail(out.error());
    flags.push_back("--output");
    flags.push_back(*out);
    call.places.push_back({cli::DirName(*out), false});
  }
  // Every value after "--" is a positional argument, so a text such as "--output=x" or "-5 degrees"
  // can never be read as a flag.
  call.args = std::move(flags);
  call.args.push_back("--");
  call.args.insert(call.args.end(), positional.begin(), positional.end());
  return call;
}

namespace {

// Added to a failed call whose command met paths the confined file system would not open, since
// the system's words for those ("permission denied", "operation not permitted") do not say why.
const char* const refusedNote =
    "(this server opens nothing outside the folders it may use, also not through a link or \"..\", and no pipes, "
    "devices or sockets; the paths above were refused for that)\n";

}  // namespace

std::pair<std::string, bool> Server::Execute(const Call& call, const Tool& t) {
  // Every file the command opens, lists or writes goes through the allowed folders' descriptors,
  // and so do the listings that tell which files it wrote.
  cli::UseFileSystem confined(*files_);
  Snapshot before = TakeSnapshot(call.places);
  size_t refusedBefore = files_->refusals();
  Bounded run = CaptureBounded(*t.command, call.args);
  size_t refused = files_->refusals() - refusedBefore;
  const cli::Captured& c = run.captured;
  Snapshot after = TakeSnapshot(call.places);
  std::vector<std::string> written = Changed(before, after);
  auto trimNewlines = [](std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  };
  std::string text;
  std::string out = trimNewlines(c.out);
  if (!out.empty()) text += out + "\n";
  if (!written.empty()) {
    text += "Files written:\n";
    for (const auto& w : written) text += "  " + w + "\n";
    if (before.incomplete || after.incomplete) {
      text += "  (the folders were too large to list every file; some written files may be missing here)\n";
    }
  }
  if (run.tooLarge) {
    // The partial output is left out: it is cut at an arbitrary byte and would only mislead.
    text.clear();
    if (!written.empty()) {
      text += "Files written:\n";
      for (const auto& w : written) text += "  " + w + "\n";
    }
    return {text + tooLarge(t), true};
  }
  if (c.code != 0) {
    std::string err(cli::TrimSpace(c.err));
    if (err.empty()) err = "the command failed (exit " + std::to_string(c.code) + ")";
    text += "Error:\n" + err + "\n";
    if (refused > 0) text += refusedNote;
    return {trimNewlines(text), true};
  }
  if (cli::TrimSpace(c.out).empty() && written.empty()) text += "Done.\n";
  return {trimNewlines(text), false};
}

int RunMCP(const std::vector<std::string>& args, const std::string& version, cli::IO io,
           std::vector<cli::Command> commands) {
  if (!args.empty() && (args[0] == "-h" || args[0] == "help" || args[0] == "-help" || args[0] == "--help")) {
    return cli::PrintOrReport(io, HelpText());
  }
  auto server = Server::NewFor(args, version, std::move(commands), io);
  if (!server) {
    (void)io.err->Write("brindle: " + server.error().message() + "\nTry: brindle mcp --help\n");
    (void)io.err->Flush();
    return 2;
  }
  return server->Serve();
}

cli::ExtraCommand MCPCommand() {
  cli::ExtraCommand e;
  e.name = "mcp";
  e.summary = "Serve these tools to a coding assistant over MCP (stdio)";
  e.run = [](const std::vector<std::string>& args, cli::IO io) {
    return RunMCP(args, cli::kVersion, io, registry::Commands());
  };
  return e;
}

}  // namespace brindle::mcp
