// The readable text of an XML or XHTML document, streamed: character data inside the elements
// that hold text, entities decoded, paragraphs as blank lines, line breaks and tabs as themselves.
// It reads markup only (no DTD, no entity definitions), so no document can make it expand text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brindle::text {

// Which elements mean what in one kind of document. Names are compared as written (with their
// prefix, "w:t"), or with localNames by their local part in lower case ("p" for <html:P>).
struct XmlProfile {
  std::span<const std::string_view> collect = {};     // character data counts inside these
  std::span<const std::string_view> skip = {};        // nothing inside these counts
  std::span<const std::string_view> paragraphs = {};  // each one is a paragraph of its own
  std::span<const std::string_view> lines = {};       // a line break
  std::span<const std::string_view> tabs = {};        // a tab
  std::string_view spaces = {};                       // N spaces, N in the attribute spacesCount
  std::string_view spacesCount = {};
  bool collapse = false;    // runs of white space in character data are one space (XHTML, ODF)
  bool localNames = false;  // compare local names in lower case
};

// Element content longer than this inside one tag (attributes) is not kept: only the name and
// the first attributes matter, and a hostile tag must not grow memory.
inline constexpr size_t kMaxTagKept = 4096;
// The most spaces one ODF <text:s text:c="N"/> stands for.
inline constexpr int64_t kMaxSpacesElement = 1024;

class XmlText {
 public:
  explicit XmlText(const XmlProfile& profile) : p_(profile) {}
  // Takes the next bytes of the document; the text found is appended to out.
  void Feed(std::string_view bytes, std::string& out);
  // A new document of the same text follows (the next slide, chapter, ...): a paragraph break.
  void NextDocument();

 private:
  enum class State : uint8_t { kText, kTag, kComment, kCData, kInstruction, kEntity, kRaw };
  void tag(std::string& out);
  void entity(std::string& out);
  void textByte(char c, std::string& out);
  void put(std::string_view s, std::string& out);
  bool in(std::span<const std::string_view> names, std::string_view name) const;

  const XmlProfile& p_;
  State state_ = State::kText;
  std::string tag_;
  size_t tagBytes_ = 0;
  char quote_ = 0;
  std::string rawEnd_;  // in HTML, the end tag of the script or style element being passed over
  int64_t collect_ = 0, skip_ = 0;
  // What goes between the text written so far and the next text: 0 nothing, 1 a space, 2 a line
  // break, 3 a paragraph break. Only written once more text follows.
  int pending_ = 0;
  bool wrote_ = false;
};

}  // namespace brindle::text
