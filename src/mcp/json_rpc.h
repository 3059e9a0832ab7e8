// JSON-RPC 2.0 as the assistant server reads and writes it: request members found by name
// regardless of letter case, text values, and the answer line around a result or an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/json_out.h"
#include "data/json.h"

namespace brindle::mcp {

struct RPCError {
  int64_t code = 0;
  std::string message;
  std::optional<cli::JValue> data;
};

// The decoded name of a raw member name, or the raw text when it does not decode.
std::string MemberName(std::string_view raw);
// The value of the last member whose name matches without regard to letter case; null when obj
// is not an object or has no such member.
const data::JsonNode* Member(const data::JsonNode* obj, std::string_view name);
// A text member: nullopt when present with another type; "" when missing or null.
std::optional<std::string> TextOf(const data::JsonNode* v);
// The node written back compactly, as an answer repeats a request's id.
std::string Compact(const data::JsonNode& n);
// One answer line (without its newline) for the request whose id is rawID.
std::string Envelope(const std::string& rawID, const std::optional<cli::JValue>& result,
                     const std::optional<RPCError>& error);

}  // namespace brindle::mcp
