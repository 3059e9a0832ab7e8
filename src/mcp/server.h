// brindle mcp: a Model Context Protocol server on standard input and output (JSON-RPC 2.0, one
// message per line) that offers every command as a tool, confined to the allowed folders. The
// stages live in their own files: the session and its two threads (line_loop.cpp), reading and
// routing one message (messages.cpp), the catalogue (schema.cpp), call preparation (prepare.cpp)
// and execution (execute.cpp); server.cpp holds start-up and the methods.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cli/command.h"
#include "cli/json_out.h"
#include "mcp/confined.h"
#include "mcp/json_rpc.h"
#include "mcp/options.h"
#include "mcp/policy.h"
#include "mcp/schema.h"

namespace brindle::data {
class JsonNode;
}

namespace brindle::mcp {

// The revision of requests that name none, and of a server that has not been told one.
inline constexpr const char* kDefaultProtocol = "2026-07-28";
// The newest revision that still opens with initialize (2026-07-28 has no handshake): what an
// initialize gets when it asks for a revision this server does not speak, or for one without it.
inline constexpr const char* kNewestHandshakeProtocol = "2025-11-25";

// A prepared command line, with what the run needs besides it.
struct Call {
  std::vector<std::string> args;
  // How the call named the folders and files it gave: (resolved path, as given), so that the
  // files written there are listed the way the assistant wrote them.
  std::vector<std::pair<std::string, std::string>> shownAs;
  std::string stdinText;  // the text given in place of files: the command's standard input
  bool typed = false;     // the command runs with its JSON flag, for a typed result
};

// What a call answers besides its text: the content items after the text (links to the files
// written, pictures) and the typed result.
struct Outcome {
  std::string text;
  bool isError = false;
  std::vector<cli::JValue> items;
  std::optional<cli::JValue> structured;
};

class Server {
 public:
  // Parses the start-up options, resolves the folders and builds the tools.
  static cli::Result<Server> NewFor(const std::vector<std::string>& args, const std::string& version,
                                    std::span<const cli::Command* const> commands, cli::IO io);

  // The session (line_loop.cpp): one thread reads the lines and answers everything but tool calls
  // at once (a ping, a cancellation), while a second runs the tool calls one at a time in the
  // order they came. Returns when standard input ends and the last call is answered.
  int Serve();
  // The answer line to one request line (without its newline), or nothing. A tool call runs
  // here, to its end, before this returns.
  std::optional<std::string> HandleLine(std::string_view line);

  const std::vector<Tool>& tools() const { return tools_; }
  const std::string& versionIn() const { return versionIn_; }
  std::string Instructions() const;

  // Tool calls, exposed for tests: the arguments made a checked command line (prepare.cpp), and
  // the command run on it, giving the answer text and whether it is an error (execute.cpp).
  cli::Result<Call> Prepare(const Tool& tool, const std::map<std::string, const data::JsonNode*>& arguments);
  std::pair<std::string, bool> Execute(const Call& call, const Tool& tool);
  Outcome Run(const Call& call, const Tool& tool);

 private:
  Server() = default;
  struct Answer {
    std::optional<cli::JValue> result;
    std::optional<RPCError> error;
  };
  // One message read from a line; params point into doc.
  struct Message {
    data::JsonDocument doc;
    std::string rawID;  // compact; "" when the message has none (a notification)
    std::string method;
    const data::JsonNode* params = nullptr;
    bool hasID() const { return !rawID.empty(); }
  };
  // A tools/call that passed its checks, ready to run; arguments point into the message.
  struct ToolCall {
    const Tool* tool = nullptr;
    std::map<std::string, const data::JsonNode*> arguments;
    std::string version;        // the revision its answer is shaped for
    std::string progressToken;  // as written in _meta; "" when progress was not asked for
  };
  // What a line comes to: an answer (or nothing) now, or a tool call to run.
  struct Routed {
    std::optional<std::string> line;
    std::optional<ToolCall> call;
  };
  class Session;

  // A line decoded and checked as a JSON-RPC message, or the answer line that refuses it.
  std::variant<std::optional<std::string>, Message> decode(std::string_view line);
  Routed route(const Message& m);
  Answer dispatch(const std::string& method, const data::JsonNode* params);
  cli::JValue initialize(const data::JsonNode* params);
  cli::JValue discover() const;
  cli::JValue listTools(const std::string& version) const;
  std::variant<Answer, ToolCall> acceptCall(const data::JsonNode* params);
  // The answer to an accepted call, after running it; running out of memory is an error answer.
  Answer runCall(const ToolCall& call);
  std::optional<std::string> finish(const Message& m, const Answer& a);
  cli::JValue serverInfo() const;
  std::string requestedVersion(const data::JsonNode* params) const;
  // The revision a request's answer is shaped for: the one it names, or the one in force.
  std::string answerVersion(const data::JsonNode* params) const;
  std::optional<RPCError> checkVersion(const data::JsonNode* params);
  cli::JValue toolResult(const std::string& text, bool isError, const std::string& version,
                         const Outcome* more = nullptr) const;
  // The error text of a call whose output passed the ceiling.
  std::string tooLarge(const Tool& t) const;
  const Tool* tool(const std::string& name) const;
  void note(const std::string& line) const;  // one diagnostic line on standard error

  std::string version_;
  Options options_;
  cli::IO io_;
  std::vector<Tool> tools_;
  Policy policy_;
  std::shared_ptr<ConfinedFileSystem> files_;
  std::string versionIn_;
};

// Whether this server speaks the revision.
bool Supported(const std::string& version);

// The entry of `brindle mcp`: help, start-up errors (exit 2) or the server loop.
int RunMCP(const std::vector<std::string>& args, const std::string& version, cli::IO io,
           std::span<const cli::Command* const> commands);
std::string HelpText();
// The extra command record placed in the application's table.
cli::ExtraCommand MCPCommand();

}  // namespace brindle::mcp
