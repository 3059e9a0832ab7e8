// JSON-RPC 2.0 as the assistant server reads and writes it: request members found by their exact
// name, the refusal of names that are ambiguous, text values, and the lines the server writes.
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
// The value of the member whose decoded name is exactly name; null when obj is not an object or
// has no such member. Messages with ambiguous names are refused first (AmbiguousMember), so there
// is never more than one.
const data::JsonNode* Member(const data::JsonNode* obj, std::string_view name);
// The first member name, anywhere in v, that repeats another name of the same object, or repeats
// it apart from letter case; nothing when every name is unique. Readers differ on which of two
// such members counts (the first, the last, either case), so a message holding them could mean
// one thing to a proxy or an approval step and another here: it is refused as a whole.
std::optional<std::string> AmbiguousMember(const data::JsonNode& v);
// A text member: nullopt when present with another type; "" when missing or null.
std::optional<std::string> TextOf(const data::JsonNode* v);
// The node written back compactly, as an answer repeats a request's id.
std::string Compact(const data::JsonNode& n);
// One notification line (without its newline).
std::string NotificationLine(std::string_view method, const cli::JValue& params);
// One answer line (without its newline) for the request whose id is rawID.
std::string Envelope(const std::string& rawID, const std::optional<cli::JValue>& result,
                     const std::optional<RPCError>& error);

}  // namespace brindle::mcp
