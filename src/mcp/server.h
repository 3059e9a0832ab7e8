// brindle mcp: a Model Context Protocol server on standard input and output (JSON-RPC 2.0, one
// message per line) that offers every command as a tool, confined to the allowed folders. The
// stages live in their own files: the line loop (line_loop.cpp), the catalogue (schema.cpp), call
// preparation (prepare.cpp) and execution (execute.cpp); server.cpp holds start-up and the methods.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/json_out.h"
#include "mcp/confined.h"
#include "mcp/json_rpc.h"
#include "mcp/policy.h"
#include "mcp/schema.h"

namespace brindle::data {
class JsonNode;
}

namespace brindle::mcp {

inline constexpr const char* kDefaultProtocol = "2026-07-28";

struct Options {
  std::vector<std::string> allow;
  bool overwrite = false;
  bool readOnly = false;
};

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

  // The line loop (line_loop.cpp): every request line answered until standard input ends.
  int Serve();
  // The answer line to one request line (without its newline), or nothing.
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
  Answer dispatch(const std::string& method, const data::JsonNode* params);
  cli::JValue initialize(const data::JsonNode* params);
  cli::JValue discover() const;
  cli::JValue listTools() const;
  Answer callTool(const data::JsonNode* params);
  cli::JValue serverInfo() const;
  std::string requestedVersion(const data::JsonNode* params) const;
  std::optional<RPCError> checkVersion(const data::JsonNode* params);
  bool completeResults() const;
  cli::JValue toolResult(const std::string& text, bool isError, const Outcome* more = nullptr) const;
  // The error text of a call whose output passed the ceiling.
  std::string tooLarge(const Tool& t) const;
  const Tool* tool(const std::string& name) const;

  std::string version_;
  Options options_;
  cli::IO io_;
  std::vector<Tool> tools_;
  Policy policy_;
  std::shared_ptr<ConfinedFileSystem> files_;
  std::string versionIn_;
};

bool Supported(const std::string& version);

// The entry of `brindle mcp`: help, start-up errors (exit 2) or the server loop.
int RunMCP(const std::vector<std::string>& args, const std::string& version, cli::IO io,
           std::span<const cli::Command* const> commands);
std::string HelpText();
// The extra command record placed in the application's table.
cli::ExtraCommand MCPCommand();

}  // namespace brindle::mcp
