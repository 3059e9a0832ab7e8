#include "mcp/json_rpc.h"

#include <unordered_set>
#include <vector>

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
  for (size_t i = 0; i < obj->keys().size(); ++i) {
    if (MemberName(obj->keys()[i]) == name) return &obj->vals()[i];
  }
  return nullptr;
}

std::optional<std::string> AmbiguousMember(const JsonNode& v) {
  // An explicit stack, as everywhere JSON is walked: nesting is limited by memory only.
  std::vector<const JsonNode*> todo{&v};
  std::unordered_set<std::string> seen;
  while (!todo.empty()) {
    const JsonNode* n = todo.back();
    todo.pop_back();
    if (n->scalar()) continue;
    if (n->kind() == JsonNode::kObject) {
      // The first name, in the order written, that an earlier one of the object already had.
      seen.clear();
      for (std::string_view raw : n->keys()) {
        if (!seen.insert(cli::ToLowerASCII(MemberName(raw))).second) return MemberName(raw);
      }
    }
    for (const JsonNode& child : n->vals()) todo.push_back(&child);
  }
  return std::nullopt;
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

std::string NotificationLine(std::string_view method, const JValue& params) {
  JValue v = JValue::Object();
  v.Set("jsonrpc", "2.0").Set("method", std::string(method)).Set("params", params);
  return cli::EncodeJSON(v, false);
}

std::string Envelope(const std::string& rawID, const std::optional<JValue>& result,
                     const std::optional<RPCError>& error) {
  JValue v = JValue::Object();
  v.Set("jsonrpc", "2.0").Set("id", JValue::Raw(rawID));
  if (result) v.Set("result", *result);
  if (error) v.Set("error", rpcErrorValue(*error));
  return cli::EncodeJSON(v, false);
}

}  // namespace brindle::mcp
