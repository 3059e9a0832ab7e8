// One message of the session: a line decoded and checked as JSON-RPC 2.0 (members by their exact
// names, ambiguous names refused), routed to its method, and its answer line. Tool calls are
// handed back to the caller to run (line_loop.cpp) or, in HandleLine, run at once.
#include <new>
#include <string>
#include <variant>

#include "cli/format.h"
#include "cli/strings.h"
#include "data/json.h"
#include "mcp/json_rpc.h"
#include "mcp/server.h"

namespace brindle::mcp {

using data::JsonNode;

namespace {

// Methods that ask for an answer: sent without an id, they are not run (a tool call would write
// its files and tell nobody).
bool isRequestMethod(const std::string& method) {
  return method == "ping" || method == "initialize" || method == "tools/list" || method == "tools/call" ||
         method == "server/discover";
}

std::string invalidRequest(const std::string& rawID, const std::string& why) {
  return Envelope(rawID.empty() ? "null" : rawID, std::nullopt,
                  RPCError{-32600, "Invalid Request: " + why, std::nullopt});
}

}  // namespace

std::variant<std::optional<std::string>, Server::Message> Server::decode(std::string_view line) {
  auto notJSON = [&](const std::string& why) -> std::optional<std::string> {
    note("a line was not JSON: " + why);
    return Envelope("null", std::nullopt, RPCError{-32700, "Parse error", std::nullopt});
  };
  auto doc = data::ParseJSON(std::string(line));
  if (!doc) return notJSON(doc.error().msg);
  const JsonNode& root = doc->root();
  if (root.IsNull()) return std::optional<std::string>();  // decodes to an empty request: nothing to answer
  if (root.kind() == JsonNode::kArray && root.size() == 0) {
    return std::optional<std::string>(invalidRequest("", "an empty batch"));
  }
  if (root.kind() != JsonNode::kObject) return notJSON("a request must be a JSON object");
  Message m;
  const JsonNode* idNode = Member(&root, "id");
  if (auto ambiguous = AmbiguousMember(root)) {
    // The id is echoed only when the message has just the one (the id itself may be the clash).
    size_t ids = 0;
    for (std::string_view k : root.keys()) ids += cli::ToLowerASCII(MemberName(k)) == "id";
    std::string rawID = ids == 1 && idNode != nullptr && !idNode->IsNull() ? Compact(*idNode) : "";
    note("a message was refused: the member name " + cli::Quote(*ambiguous) + " appears twice");
    return std::optional<std::string>(invalidRequest(
        rawID, "the member name " + cli::Quote(*ambiguous) +
                   " appears twice; names are matched exactly, and two that differ only in letter case are "
                   "refused"));
  }
  const JsonNode* params = Member(&root, "params");
  auto method = TextOf(Member(&root, "method"));
  if (!method) return notJSON("the member \"method\" must be a string");
  if (!TextOf(Member(&root, "jsonrpc"))) return notJSON("the member \"jsonrpc\" must be a string");
  if (idNode != nullptr && idNode->IsNull()) {
    // JSON-RPC 2.0: a request's id is not null; a notification has no id at all.
    return std::optional<std::string>(invalidRequest("", "the id is null; a notification has no id"));
  }
  if (params != nullptr && params->IsNull()) params = nullptr;
  m.rawID = idNode ? Compact(*idNode) : "";
  m.method = *method;
  m.params = params;
  m.doc = std::move(*doc);
  return m;
}

Server::Routed Server::route(const Message& m) {
  Routed r;
  if (m.method.empty()) {
    if (m.hasID()) r.line = invalidRequest(m.rawID, "no method");
    return r;
  }
  if (!m.hasID() && isRequestMethod(m.method)) {
    note(m.method + ": a request without an id is not run (it could not be answered)");
    return r;
  }
  bool notification = m.method.rfind("notifications/", 0) == 0;
  if (!notification && m.method != "initialize") {
    if (auto err = checkVersion(m.params)) {
      r.line = finish(m, Answer{std::nullopt, *err});
      return r;
    }
  }
  if (m.method == "tools/call") {
    auto accepted = acceptCall(m.params);
    if (auto* call = std::get_if<ToolCall>(&accepted)) {
      r.call = std::move(*call);
    } else {
      r.line = finish(m, std::get<Answer>(accepted));
    }
    return r;
  }
  r.line = finish(m, dispatch(m.method, m.params));
  return r;
}

std::optional<std::string> Server::finish(const Message& m, const Answer& a) {
  if (!m.hasID()) {
    if (a.error) note(m.method + ": " + a.error->message);
    return std::nullopt;
  }
  if (a.error) return Envelope(m.rawID, std::nullopt, a.error);
  return Envelope(m.rawID, a.result, std::nullopt);
}

std::optional<std::string> Server::HandleLine(std::string_view line) {
  auto decoded = decode(line);
  if (auto* answer = std::get_if<std::optional<std::string>>(&decoded)) return *answer;
  const Message& m = std::get<Message>(decoded);
  Routed r = route(m);
  if (r.call) return finish(m, runCall(*r.call));
  return r.line;
}

}  // namespace brindle::mcp
