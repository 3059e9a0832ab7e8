#include "mcp/server.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <new>

#include "cli/app.h"
#include "cli/flags.h"
#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/paths.h"
#include "cli/run.h"
#include "cli/strings.h"
#include "data/json.h"
#include "mcp/capture.h"
#include "mcp/json_rpc.h"
#include "registry/registry.h"

namespace brindle::mcp {

using cli::Errorf;
using cli::Fail;
using cli::JValue;
using data::JsonNode;

namespace {

// The versions are year-month-day strings, so plain string comparison orders them by age; discover
// and completeResults depend on that. Clients see them in the order of this list.
const std::array<const char*, 5> kProtocolVersions = {"2026-07-28", "2025-11-25", "2025-06-18", "2025-03-26",
                                                      "2024-11-05"};

// Every allowed folder is a real folder below the root: allowing the root (also as ".", a link
// or "/tmp/..") would let every call reach every file on the computer.
cli::Status refuseRoot(const std::vector<std::string>& given, const Policy& policy) {
  for (size_t i = 0; i < policy.dirs().size() && i < given.size(); ++i) {
    const std::string& d = policy.dirs()[i];
    if (cli::RootLength(d) < d.size()) continue;
    if (given[i] == d) {
      return Errorf(
          "--allow %s: that is the root of the file system, which would allow every file; allow "
          "the folders the tools need instead",
          given[i].c_str());
    }
    return Errorf(
        "--allow %s: that is %s, the root of the file system, which would allow every file; allow "
        "the folders the tools need instead",
        given[i].c_str(), d.c_str());
  }
  return {};
}

}  // namespace

bool Supported(const std::string& version) {
  return std::find(kProtocolVersions.begin(), kProtocolVersions.end(), version) != kProtocolVersions.end();
}

std::string HelpText() {
  return "brindle mcp: serve the brindle tools to a coding assistant over MCP (stdio).\n"
         "\n"
         "The assistant starts this program and talks JSON-RPC to it on standard input and output: one "
         "message per line,\n"
         "nothing else on stdout. Every brindle command becomes a tool, named brindle_<command>. Nothing "
         "leaves the computer.\n"
         "\n"
         "Usage:\n"
         "  brindle mcp " +
         OptionSynopsis() + "\n\nFlags:\n" + OptionRows() +
         "\n"
         "Example:\n"
         "  brindle mcp --allow ~/Pictures\n"
         "\n"
         "Projects, with the current folder allowed:\n"
         "  cd ~/project && brindle mcp --allow .\n";
}

cli::Result<Server> Server::NewFor(const std::vector<std::string>& args, const std::string& version,
                                   std::span<const cli::Command* const> commands, cli::IO io) {
  auto opts = ParseOptions(args);
  if (!opts) return Fail(opts.error());
  Server s;
  s.version_ = version;
  s.options_ = *opts;
  s.io_ = io;
  s.io_.progressFd = -1;  // the streams carry the protocol: no progress line, ever
  auto policy = Policy::New(opts->allow);
  if (!policy) return Fail(policy.error());
  if (auto root = refuseRoot(opts->allow, *policy); !root) return Fail(root.error());
  s.policy_ = std::move(*policy);
  auto files = ConfinedFileSystem::New(s.policy_.dirs(), opts->readOnly, opts->overwrite);
  if (!files) return Fail(files.error());
  s.files_ = std::make_shared<ConfinedFileSystem>(std::move(*files));
  s.tools_ = BuildTools(commands);
  return s;
}

namespace {

// What 2026-07-28 asks of a result: "resultType" from 2025-11-25 on, as before; and from
// 2026-07-28 on, on the results that may be cached (server/discover, tools/list), how long and
// for whom. The tools and the instructions depend on this server's start-up options, so the
// answers are for this client only and are not to be reused (a new start may differ).
bool completeResults(const std::string& version) { return version >= "2025-11-25"; }
bool cacheHints(const std::string& version) { return version >= "2026-07-28"; }
void setCacheHints(JValue& r, const std::string& version) {
  if (!cacheHints(version)) return;
  r.Set("ttlMs", 0).Set("cacheScope", "private");
}

}  // namespace

Server::Answer Server::dispatch(const std::string& method, const JsonNode* params) {
  if (method == "ping") {
    // 2026-07-28 has no ping, but every result of that revision says its type; a ping that
    // names no revision gets the empty result of the revisions that have one.
    JValue r = JValue::Map();
    if (auto named = TextOf(Member(Member(params, "_meta"), "io.modelcontextprotocol/protocolVersion"));
        named && cacheHints(*named)) {
      r.Set("resultType", "complete");
    }
    return {std::move(r), std::nullopt};
  }
  if (method == "initialize") return {initialize(params), std::nullopt};
  if (method == "tools/list") return {listTools(answerVersion(params)), std::nullopt};
  if (method == "server/discover") return {discover(), std::nullopt};
  if (method == "notifications/initialized" || method == "notifications/cancelled") return {};
  return {std::nullopt, RPCError{-32601, "Method not found: " + method, std::nullopt}};
}

JValue Server::serverInfo() const { return JValue::Map().Set("name", "brindle").Set("version", version_); }

std::string Server::Instructions() const {
  std::string s =
      "Use these tools for local file jobs instead of writing a script: compressing, resizing and converting "
      "pictures, "
      "stripping photo location data, hashing, QR codes, counting words, cleaning up text and CSV or JSON, "
      "making "
      "passwords, UUIDs and PDFs. Each tool is one brindle command and returns what the command prints; a "
      "tool that "
      "writes files lists them under \"Files written\".\n";
  s += "Access: files are readable and writable only inside the folders this server was started with (" +
       policy_.List() + "). ";
  s += "Paths are resolved with their symlinks before the check, so \"..\" and links cannot reach outside. ";
  if (!policy_.dirs().empty()) {
    s += "A relative path is taken inside " + policy_.dirs()[0] +
         ", not in the folder the server was started in. ";
  }
  if (options_.readOnly) {
    s += "The server was started with --read-only: every call that would write a file is refused.\n";
  } else {
    s += "A tool never overwrites an existing file, never changes an input in place and never deletes "
         "anything: the "
         "output goes to a new file, and if that name is taken the call fails and says so. ";
    s += options_.overwrite
             ? "This server was started with --overwrite, so an output file that already exists may be "
               "replaced.\n"
             : "Start the server with --overwrite only if replacing an existing output is wanted.\n";
  }
  std::string planOnly;
  for (const Tool& t : tools_) {
    if (t.applyFlag.empty()) continue;
    planOnly += std::string(t.command->alias) + ": " + t.Name() + " only shows its plan here (there is no " +
                t.applyFlag + "), and ";
  }
  s += planOnly.empty() ? "T" : planOnly + "t";
  s += "ools that read text take either files or the text itself in their text argument.";
  return s;
}

JValue Server::initialize(const JsonNode* params) {
  std::string asked;
  if (auto v = TextOf(Member(params, "protocolVersion"))) asked = *v;
  // 2026-07-28 has no initialize: a client that opens with one speaks an earlier revision.
  std::string chosen = Supported(asked) && asked < kDefaultProtocol ? asked : kNewestHandshakeProtocol;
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
  for (const char* v : kProtocolVersions) versions.Push(v);
  JValue r = JValue::Map();
  r.Set("resultType", "complete")
      .Set("supportedVersions", std::move(versions))
      .Set("capabilities", JValue::Map().Set("tools", JValue::Map()))
      .Set("_meta", JValue::Map().Set("io.modelcontextprotocol/serverInfo", serverInfo()))
      .Set("instructions", Instructions());
  // server/discover is a 2026-07-28 method: whoever asks gets its shape.
  setCacheHints(r, kDefaultProtocol);
  return r;
}

JValue Server::listTools(const std::string& version) const {
  JValue list = JValue::Array();
  for (const auto& t : tools_) list.Push(t.Listing(options_.readOnly, options_.overwrite));
  JValue r = JValue::Map();
  r.Set("tools", std::move(list));
  if (completeResults(version)) r.Set("resultType", "complete");
  setCacheHints(r, version);
  return r;
}

// A version named in the request's own _meta wins over the session's. An empty string there counts
// as not given.
std::string Server::requestedVersion(const JsonNode* params) const {
  if (auto v = TextOf(Member(Member(params, "_meta"), "io.modelcontextprotocol/protocolVersion"));
      v && !v->empty()) {
    return *v;
  }
  return versionIn_;
}

std::string Server::answerVersion(const JsonNode* params) const {
  std::string v = requestedVersion(params);
  return v.empty() ? kDefaultProtocol : v;
}

std::optional<RPCError> Server::checkVersion(const JsonNode* params) {
  std::string v = requestedVersion(params);
  if (v.empty() || Supported(v)) return std::nullopt;
  JValue supported = JValue::Array();
  for (const char* s : kProtocolVersions) supported.Push(s);
  return RPCError{-32022, "Unsupported protocol version",
                  JValue::Map().Set("requested", v).Set("supported", supported)};
}

// The pointer leads into tools_, so it holds only while that vector is left unchanged. Names are
// compared whole, with the brindle_ prefix.
const Tool* Server::tool(const std::string& name) const {
  for (const auto& t : tools_) {
    if (t.Name() == name) return &t;
  }
  return nullptr;
}

JValue Server::toolResult(const std::string& text, bool isError, const std::string& version,
                          const Outcome* more) const {
  JValue r = JValue::Map();
  JValue content = JValue::Array().Push(JValue::Map().Set("type", "text").Set("text", text));
  if (more != nullptr) {
    for (const auto& item : more->items) content.Push(item);
    if (more->structured) r.Set("structuredContent", *more->structured);
  }
  r.Set("content", std::move(content));
  r.Set("isError", isError);
  if (completeResults(version)) r.Set("resultType", "complete");
  return r;
}

std::variant<Server::Answer, Server::ToolCall> Server::acceptCall(const JsonNode* params) {
  auto invalid = [] {
    return Answer{std::nullopt, RPCError{-32602, "Invalid params: tools/call needs a name and its arguments",
                                         std::nullopt}};
  };
  if (params == nullptr || params->kind() != JsonNode::kObject) return invalid();
  auto name = TextOf(Member(params, "name"));
  if (!name) return invalid();
  const JsonNode* args = Member(params, "arguments");
  if (args != nullptr && !args->IsNull() && args->kind() != JsonNode::kObject) return invalid();
  const Tool* t = tool(*name);
  if (t == nullptr) return Answer{std::nullopt, RPCError{-32602, "Unknown tool: " + *name, std::nullopt}};
  ToolCall call;
  call.tool = t;
  // A client that never said its revision is taken to speak the one it first calls with.
  if (versionIn_.empty()) versionIn_ = answerVersion(params);
  call.version = answerVersion(params);
  if (args != nullptr && args->kind() == JsonNode::kObject) {
    for (size_t i = 0; i < args->keys().size(); ++i)
      call.arguments[MemberName(args->keys()[i])] = &args->vals()[i];
  }
  if (const JsonNode* token = Member(Member(params, "_meta"), "progressToken");
      token != nullptr && (token->kind() == JsonNode::kString || token->kind() == JsonNode::kNumber)) {
    call.progressToken = Compact(*token);
  }
  return call;
}

Server::Answer Server::runCall(const ToolCall& c) {
  // A call that runs out of memory is still one answer, and the server goes on with the next line.
  try {
    auto call = Prepare(*c.tool, c.arguments);
    if (!call) return {toolResult(call.error().message(), true, c.version), std::nullopt};
    Outcome outcome = Run(*call, *c.tool);
    JValue result = toolResult(outcome.text, outcome.isError, c.version, &outcome);
    // Escaping can make the answer line longer than the text; the ceiling holds for the line.
    if (cli::EncodeJSON(result, false).size() > kMaxCallOutput)
      result = toolResult(tooLarge(*c.tool), true, c.version);
    return {std::move(result), std::nullopt};
  } catch (const std::bad_alloc&) {
    return {toolResult("Error:\nthe call ran out of memory and was stopped; give it a smaller input", true,
                       c.version),
            std::nullopt};
  }
}

void Server::note(const std::string& line) const {
  (void)io_.err->Write("brindle mcp: " + line + "\n");
  (void)io_.err->Flush();
}

int RunMCP(const std::vector<std::string>& args, const std::string& version, cli::IO io,
           std::span<const cli::Command* const> commands) {
  if (!args.empty() && args[0] == "help") return cli::PrintOrReport(io, HelpText());
  // A help request anywhere among the arguments (up to a lone "--") is one, whatever stands
  // around it: nothing is started and standard input is never read.
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "-h" || a == "-help" || a == "--help") return cli::PrintOrReport(io, HelpText());
  }
  auto server = Server::NewFor(args, version, commands, io);
  if (!server && server.error().IsHelp()) return cli::PrintOrReport(io, HelpText());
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
  e.flags = OptionSpecs();
  e.run = [](const std::vector<std::string>& args, cli::IO io) {
    return RunMCP(args, cli::kVersion, io, registry::Commands());
  };
  return e;
}

}  // namespace brindle::mcp