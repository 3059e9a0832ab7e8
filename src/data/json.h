// The project's JSON reader and writer. The reader checks a document against the JSON grammar
// (RFC 8259) and keeps the exact source text of every scalar and member name, so that a document
// can be re-indented, minified or key-sorted without changing a single key or number.
//
// Everything runs in one pass with explicit stacks: no recursion anywhere (parsing, writing,
// sorting, destroying a tree), so nesting depth is limited by memory only.
//
// Public API
//   ParseJSON(text, sortKeys)      -> JsonDocument (owns the text and the tree) or JsonError
//   ValidateJSON(text)             -> the same checks and errors as ParseJSON, without a tree
//   WriteJSONDocument(sink, ...)   -> writes a tree in the indented or compact layout
//   EncodeJSONDocument(...)        -> the same into a string
//   DecodeJSONString(raw)          -> one string literal (quotes included) decoded to UTF-8
//   SortObject(node)               -> reorders an object's members by decoded name
//
// Reading a request, for example:
//   auto doc = ParseJSON(std::move(line));
//   if (!doc) return Fail(cli::Error::Plain(doc.error().Error()));
//   const JsonNode& req = doc->root();
//   if (const JsonNode* m = req.Find("method"); m && m->kind() == JsonNode::kString)
//     method = *DecodeJSONString(m->raw());
//   if (const JsonNode* id = req.Find("id")) echoedId = std::string(id->raw());  // as written
//   if (const JsonNode* a = req.Find("arguments")) text = EncodeJSONDocument(*a, "", true);
// Nodes are handles into the document: keep the JsonDocument alive while they are used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "cli/error.h"
#include "cli/io.h"

namespace brindle::data {

class JsonArena;

// One value of a document. Scalars and member names are views of the source text: a string keeps
// its quotes and escapes as written, a number its digits, a literal its word. Containers point at
// their members in the document's arena. A node is a small, trivially copyable handle: it owns
// nothing, so freeing a tree is freeing the arena (no recursion, whatever the depth), and the
// views stay valid as long as the JsonDocument lives.
class JsonNode {
 public:
  enum Kind : uint8_t {
    kObject = '{',
    kArray = '[',
    kString = 's',
    kNumber = 'n',
    kLiteral = 'l',  // true, false or null
  };

  JsonNode() = default;
  // A scalar node over text the caller keeps alive.
  static JsonNode Scalar(uint8_t kind, std::string_view raw) {
    JsonNode n;
    n.kind_ = kind;
    n.p_ = const_cast<char*>(raw.data());
    n.n_ = raw.size();
    return n;
  }

  uint8_t kind() const { return kind_; }
  bool scalar() const { return kind_ != kObject && kind_ != kArray; }
  // Scalars: the exact source text. Empty for containers.
  std::string_view raw() const {
    return scalar() ? std::string_view(static_cast<const char*>(p_), n_) : std::string_view();
  }
  // Containers: the number of members or elements.
  size_t size() const { return scalar() ? 0 : n_; }
  // Objects: the raw member names (quotes and escapes included), parallel to vals().
  std::span<const std::string_view> keys() const {
    return kind_ == kObject ? std::span<const std::string_view>(keys_, n_)
                            : std::span<const std::string_view>();
  }
  // Containers: the members or elements in document (or sorted) order.
  std::span<const JsonNode> vals() const {
    return scalar() ? std::span<const JsonNode>()
                    : std::span<const JsonNode>(static_cast<const JsonNode*>(p_), n_);
  }
  // The text written for a container without values: "{}" or "[]".
  std::string_view empty() const { return kind_ == kObject ? "{}" : "[]"; }

  // Objects: the value of the last member whose decoded name equals name, or null.
  const JsonNode* Find(std::string_view name) const;
  // Literals: the word written.
  bool IsNull() const { return kind_ == kLiteral && raw() == "null"; }
  bool IsTrue() const { return kind_ == kLiteral && raw() == "true"; }
  bool IsFalse() const { return kind_ == kLiteral && raw() == "false"; }

 private:
  friend struct JsonTree;  // the reader and the sorter fill nodes in
  size_t n_ = 0;           // raw length or member count
  void* p_ = nullptr;      // raw text (scalars) or the first member (containers)
  std::string_view* keys_ = nullptr;
  uint8_t kind_ = kLiteral;
};

// A parsed document: the source text, the arena that holds the containers' members, and the root.
// Moving the document keeps every view valid.
class JsonDocument {
 public:
  JsonDocument();
  JsonDocument(std::unique_ptr<std::string> src, std::unique_ptr<JsonArena> arena, JsonNode root);
  JsonDocument(JsonDocument&&) noexcept;
  JsonDocument& operator=(JsonDocument&&) noexcept;
  ~JsonDocument();

  const JsonNode& root() const { return root_; }
  std::string_view source() const { return *src_; }

 private:
  std::unique_ptr<std::string> src_;
  std::unique_ptr<JsonArena> arena_;
  JsonNode root_;
};

// The reader's error: the plain-words message, its 1-based line and column (the column counts
// Unicode code points; each byte of an invalid UTF-8 sequence counts as one), the byte offset, and
// the three-line text with the excerpt and the caret.
struct JsonError {
  std::string msg;
  int64_t line = 1;
  int64_t col = 1;
  size_t pos = 0;
  std::string text;

  // "invalid JSON at L:C: msg", the source line (or a window of 120 code points of it) after
  // "%3d | ", and a caret under the fault. No line feed at the end.
  const std::string& Error() const { return text; }
};

template <class T>
using JsonResult = tl::expected<T, JsonError>;

// Parses one document (any byte-order mark already removed). White space is space, tab, LF and
// CR only. With sortKeys every object is sorted by SortObject as it closes. Stops at the first
// fault; no partial tree is returned.
JsonResult<JsonDocument> ParseJSON(std::string text, bool sortKeys = false);

// Same grammar and error messages as ParseJSON, but builds nothing (a few bytes per open
// container); fast enough for content sniffing.
JsonResult<void> ValidateJSON(std::string_view text);

// The same error with its line and excerpt numbered as if src's first line were firstLine (for a
// document that is one line of a larger file).
JsonError RenumberJsonError(const JsonError& err, std::string_view src, int64_t firstLine);

// How many non-empty containers lie inside one another on the deepest path (0 for a scalar or an
// empty container). The members of a container at level L are indented L times.
size_t NestingDepth(const JsonNode& root);

// Indenting a document nested D levels deep writes about D * D * unit bytes of indentation alone
// (a line going in and one coming out at every level): 2 MB of open brackets would become
// terabytes. The indented layout is refused where one line's indentation would pass this many
// bytes (4096 levels of two spaces); the compact layout and an empty unit have no such limit.
inline constexpr size_t kMaxIndentWidth = 8192;

// Writes the tree: compact (no white space outside the raw texts) when minify is set, otherwise
// one member or element per line, indented by `indent` repeated per level (which may be empty).
// Writes no line feed after the document. Returns the sink's first write error.
cli::Status WriteJSONDocument(cli::Sink& out, const JsonNode& root, std::string_view indent, bool minify);
std::string EncodeJSONDocument(const JsonNode& root, std::string_view indent, bool minify);

// Reorders an object's members in place by their decoded names, comparing UTF-8 bytes (Unicode
// code point order); equal names keep their order. Does not touch nested objects.
void SortObject(JsonNode& object);

// Decodes a JSON string literal written with its double quotes: escapes resolved, surrogate pairs
// joined, an unpaired surrogate or an invalid UTF-8 byte becoming U+FFFD. Fails on anything that
// is not exactly one string literal.
cli::Result<std::string> DecodeJSONString(std::string_view raw);

}  // namespace brindle::data
