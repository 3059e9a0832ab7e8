// brindle mcp: a Model Context Protocol server on standard input and output (JSON-RPC 2.0, one
// message per line) that offers every command as a tool, confined to the allowed folders.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/json_out.h"
#include "mcp/confined.h"
#include "mcp/policy.h"
#include "mcp/schema.h"
#include "mcp/snapshot.h"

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

struct RPCError {
  int64_t code = 0;
  std::string message;
  std::optional<cli::JValue> data;
};

// A prepared command line and the folders to watch while it runs.
struct Call {
  std::vector<std::string> args;
  std::vector<Place> places;
};

class Server {
 public:
  // Parses the start-up options, resolves the folders and builds the tools.
  static cli::Result<Server> NewFor(const std::vector<std::string>& args, const std::string& version,
                                    std::vector<cli::Command> commands, cli::IO io);

  int Serve();
  // The answer line to one request line (without its newline), or nothing.
  std::optional<std::string> HandleLine(std::string_view line);

  const std::vector<Tool>& tools() const { return tools_; }
  const std::string& versionIn() const { return versionIn_; }
  std::string Instructions() const;

  // Tool calls, exposed for tests.
  cli::Result<Call> Prepare(const Tool& tool, const std::map<std::string, const data::JsonNode*>& arguments);
  std::pair<std::string, bool> Execute(const Call& call, const Tool& tool);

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
  cli::JValue toolResult(const std::string& text, bool isError) const;
  // The error text of a call whose output passed the ceiling.
  std::string tooLarge(const Tool& t) const;
  const Tool* tool(const std::string& name) const;
  cli::Result<std::vector<std::string>> plainFlag(const std::string& key, const data::JsonNode& raw,
                                                  const std::string& flag, const std::string& kind) const;
  cli::Result<std::string> checkInput(const std::string& path, const std::string& kind) const;
  cli::Result<std::string> checkOutput(const std::string& path) const;
  cli::Result<std::string> defaultOutput(const std::string& name, const std::vector<std::string>& inputs) const;

  std::string version_;
  Options options_;
  cli::IO io_;
  std::vector<cli::Command> commands_;
  std::vector<Tool> tools_;
  Policy policy_;
  std::shared_ptr<ConfinedFileSystem> files_;
  std::string versionIn_;
};

bool Supported(const std::string& version);

// The entry of `brindle mcp`: help, start-up errors (exit 2) or the server loop.
int RunMCP(const std::vector<std::string>& args, const std::string& version, cli::IO io,
           std::vector<cli::Command> commands);
std::string HelpText();
// The extra command record placed in the application's table.
cli::ExtraCommand MCPCommand();

}  // namespace brindle::mcp
