// The server's line loop: reads standard input a chunk at a time, hands each complete line to
// HandleLine and writes each answer as one line; a line that is not a request is answered with a
// parse error.
#include <new>
#include <string>
#include <vector>

#include "cli/strings.h"
#include "data/json.h"
#include "mcp/json_rpc.h"
#include "mcp/server.h"

namespace brindle::mcp {

using data::JsonNode;

// A line may span several chunks, so pending keeps the text read since the last newline: if one
// read ends in {"id": and the next starts with 1}, the two are joined before parsing. Returns 0 at
// the end of input and 1 when reading or writing fails.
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
      answer =
          Envelope("null", std::nullopt, RPCError{-32603, "Internal error: out of memory", std::nullopt});
    }
    // A notification has no answer, and true here means "keep reading", not "something was
    // written".
    if (!answer) return true;
    *answer += '\n';
    auto st = io_.out->Write(*answer);
    // A client may wait for this answer before it sends more, so each one is flushed rather than
    // left in a buffer.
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
        // This view points into chunk and is valid only until the next Read, which is enough
        // because handle finishes first.
        line = got.substr(start, nl - start);
        if (!handle(line)) return 1;
      } else {
        pending.append(got.substr(start, nl - start));
        std::string whole;
        // The swap empties pending before the line is handled, so the next line starts from
        // nothing.
        whole.swap(pending);
        if (!handle(whole)) return 1;
      }
      start = nl + 1;
    }
  }
  // Input may end without a final newline; what is left then still counts as a line.
  if (!pending.empty() && !handle(pending)) return 1;
  (void)io_.out->Flush();
  return 0;
}

// Returns nullopt when nothing is to be sent back. Shape errors are answered with id null, even if
// the line had an id, while errors from dispatch carry the request's own id.
std::optional<std::string> Server::HandleLine(std::string_view line) {
  auto notJSON = [&](const std::string& why) {
    (void)io_.err->Write("brindle mcp: a line was not JSON: " + why + "\n");
    (void)io_.err->Flush();
    RPCError e{-32700, "Parse error", std::nullopt};
    return Envelope("null", std::nullopt, e);
  };
  auto doc = data::ParseJSON(std::string(line));
  if (!doc) return notJSON(doc.error().msg);
  const JsonNode& root = doc->root();
  if (root.IsNull()) return std::nullopt;  // decodes to an empty request: nothing to answer
  if (root.kind() != JsonNode::kObject) return notJSON("a request must be a JSON object");
  const JsonNode* idNode = Member(&root, "id");
  const JsonNode* params = Member(&root, "params");
  // A missing method comes back as "" and passes this test; the check for an empty method further
  // down deals with it.
  auto method = TextOf(Member(&root, "method"));
  if (!method) return notJSON("the member \"method\" must be a string");
  if (!TextOf(Member(&root, "jsonrpc"))) return notJSON("the member \"jsonrpc\" must be a string");
  if (params != nullptr && params->IsNull()) params = nullptr;
  // A missing id gives "" and an explicit null gives "null"; both mark a notification. An id of 0
  // or "" is still an id, since its text is 0 or a pair of quotes.
  std::string rawID = idNode ? Compact(*idNode) : "";
  bool hasID = !rawID.empty() && rawID != "null";
  if (method->empty()) {
    if (!hasID) return std::nullopt;
    RPCError e{-32600, "Invalid Request: no method", std::nullopt};
    return Envelope(rawID, std::nullopt, e);
  }
  // Notifications are dispatched too, so their effects happen, but their result is dropped and an
  // error goes only to standard error.
  Answer a = dispatch(*method, params);
  if (!hasID) {
    if (a.error) {
      (void)io_.err->Write("brindle mcp: " + *method + ": " + a.error->message + "\n");
      (void)io_.err->Flush();
    }
    return std::nullopt;
  }
  if (a.error) return Envelope(rawID, std::nullopt, a.error);
  return Envelope(rawID, a.result, std::nullopt);
}

}  // namespace brindle::mcp
