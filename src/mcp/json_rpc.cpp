/*
 * Finds members of a parsed request and builds the JSON text that carries a result or an error
 * back. Names are decoded before they are compared, so a key written with escapes still matches.
 * Envelope takes the id as ready JSON text and inserts it unchanged, which is why Compact turns
 * the request's id node into text first.
 */
#include "mcp/json_rpc.h"

#include "cli/strings.h"

namespace brindle::mcp {

using cli::JValue;
using data::JsonNode;

std::string MemberName(std::string_view raw) {
  auto d = data::DecodeJSONString(raw);
  return d ? *d : std::string(raw);
}

const JsonNode* Member(const JsonNode* obj, std::string_view name) {
  if (obj == nullptr || obj->kind() != JsonNode::kObject) return nullptr;
  const JsonNode* found = nullptr;
  std::string want = cli::ToLowerASCII(name);
  for (size_t i = 0; i < obj->keys().size(); ++i) {
    // The scan continues after a match, so in a request with both "id" and "ID" the later one
    // wins.
    if (cli::ToLowerASCII(MemberName(obj->keys()[i])) == want) found = &obj->vals()[i];
  }
  return found;
}

std::optional<std::string> TextOf(const JsonNode* v) {
  // Callers see nullopt only for a wrong type or a string that does not decode; an absent member
  // passes as empty text.
  if (v == nullptr || v->IsNull()) return std::string();
  if (v->kind() != JsonNode::kString) return std::nullopt;
  auto d = data::DecodeJSONString(v->raw());
  if (!d) return std::nullopt;
  return *d;
}

std::string Compact(const JsonNode& n) { return data::EncodeJSONDocument(n, "", true); }

namespace {

JValue rpcErrorValue(const RPCError& e) {
  JValue v = JValue::Object();
  v.Set("code", static_cast<long long>(e.code)).Set("message", e.message);
  if (e.data) v.Set("data", *e.data);
  return v;
}

}  // namespace

std::string Envelope(const std::string& rawID, const std::optional<JValue>& result,
                     const std::optional<RPCError>& error) {
  JValue v = JValue::Object();
  v.Set("jsonrpc", "2.0").Set("id", JValue::Raw(rawID));
  if (result) v.Set("result", *result);
  if (error) v.Set("error", rpcErrorValue(*error));
  return cli::EncodeJSON(v, false);
}

}  // namespace brindle::mcp
