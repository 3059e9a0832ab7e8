#include "text/xml_text.h"

#include <algorithm>
#include <cstdlib>

#include "cli/strings.h"

namespace brindle::text {

namespace {

constexpr size_t kMaxEntity = 32;  // longer than any entity name or character reference

// The named entities of XML, and the common ones of HTML that EPUB books carry.
struct NamedEntity {
  std::string_view name;
  char32_t code;
};
constexpr NamedEntity kEntities[] = {
    {"amp", '&'},      {"lt", '<'},        {"gt", '>'},        {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"shy", 0xAD},      {"copy", 0xA9},     {"reg", 0xAE},     {"trade", 0x2122},
    {"mdash", 0x2014}, {"ndash", 0x2013},  {"hellip", 0x2026}, {"lsquo", 0x2018}, {"rsquo", 0x2019},
    {"ldquo", 0x201C}, {"rdquo", 0x201D},  {"laquo", 0xAB},    {"raquo", 0xBB},   {"bull", 0x2022},
    {"middot", 0xB7},  {"deg", 0xB0},      {"eacute", 0xE9},   {"egrave", 0xE8},  {"aacute", 0xE1},
    {"agrave", 0xE0},  {"ecirc", 0xEA},    {"ccedil", 0xE7},   {"ouml", 0xF6},    {"uuml", 0xFC},
    {"auml", 0xE4},    {"szlig", 0xDF},    {"iacute", 0xED},   {"oacute", 0xF3},  {"uacute", 0xFA},
    {"ntilde", 0xF1},  {"thinsp", 0x2009}, {"ensp", 0x2002},   {"emsp", 0x2003},  {"zwj", 0x200D},
    {"zwnj", 0x200C},  {"euro", 0x20AC},   {"pound", 0xA3},    {"times", 0xD7},   {"sect", 0xA7},
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The value of attribute name in the text of a tag (after its name), or "" when absent.
std::string_view attribute(std::string_view tag, std::string_view name) {
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    if (at > 0 && !isSpace(tag[at - 1])) continue;
    size_t i = at + name.size();
    while (i < tag.size() && isSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && isSpace(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    size_t end = tag.find(tag[i], i + 1);
    if (end == std::string_view::npos) return {};
    return tag.substr(i + 1, end - i - 1);
  }
  return {};
}

}  // namespace

bool XmlText::in(std::span<const std::string_view> names, std::string_view name) const {
  return std::find(names.begin(), names.end(), name) != names.end();
}

void XmlText::NextDocument() {
  pending_ = std::max(pending_, 3);
  collect_ = 0;
  skip_ = 0;
  state_ = State::kText;
  tag_.clear();
}

void XmlText::put(std::string_view s, std::string& out) {
  if (wrote_ && pending_ > 0) out += pending_ == 3 ? "\n\n" : pending_ == 2 ? "\n" : " ";
  pending_ = 0;
  out += s;
  wrote_ = true;
}

void XmlText::textByte(char c, std::string& out) {
  if (collect_ == 0 || skip_ > 0) return;
  if (p_.collapse && isSpace(c)) {
    pending_ = std::max(pending_, 1);
    return;
  }
  put(std::string_view(&c, 1), out);
}

void XmlText::entity(std::string& out) {
  // tag_ holds what followed the ampersand, up to the semicolon.
  std::string_view e = tag_;
  char32_t code = 0;
  if (e.size() > 1 && e[0] == '#') {
    bool hex = e[1] == 'x' || e[1] == 'X';
    std::string digits(e.substr(hex ? 2 : 1));
    char* end = nullptr;
    unsigned long v = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
    if (!digits.empty() && *end == '\0' && v <= 0x10FFFF) code = static_cast<char32_t>(v);
  } else {
    for (const NamedEntity& n : kEntities) {
      if (n.name == e) code = n.code;
    }
  }
  if (code == 0) code = 0xFFFD;  // an entity this reader cannot know stands for one character
  if (collect_ == 0 || skip_ > 0) return;
  if (p_.collapse && code < 0x80 && isSpace(static_cast<char>(code))) {
    pending_ = std::max(pending_, 1);
    return;
  }
  std::string s;
  cli::AppendRune(s, code);
  put(s, out);
}

void XmlText::tag(std::string& out) {
  std::string_view t = tag_;
  bool closing = !t.empty() && t[0] == '/';
  if (closing) t.remove_prefix(1);
  bool empty = !t.empty() && t.back() == '/';
  size_t nameEnd = 0;
  while (nameEnd < t.size() && !isSpace(t[nameEnd]) && t[nameEnd] != '/') ++nameEnd;
  std::string name(t.substr(0, nameEnd));
  if (p_.localNames) {
    if (size_t colon = name.rfind(':'); colon != std::string::npos) name.erase(0, colon + 1);
    name = lowerASCII(name);
  }
  if (in(p_.skip, name)) {
    if (!empty) skip_ += closing ? (skip_ > 0 ? -1 : 0) : 1;
    // HTML's script and style hold raw text, "<" included, up to their end tag.
    if (!empty && !closing && p_.localNames && (name == "script" || name == "style")) {
      rawEnd_ = "</" + name;
      state_ = State::kRaw;
      tag_.clear();
    }
    return;
  }
  if (in(p_.paragraphs, name)) pending_ = std::max(pending_, 3);
  if (in(p_.collect, name) && !empty) collect_ += closing ? (collect_ > 0 ? -1 : 0) : 1;
  // Breaks, tabs and spaces stand beside the text elements (a Word run's <w:tab/> is no <w:t>).
  if (closing || skip_ > 0) return;
  if (in(p_.lines, name)) {
    pending_ = std::max(pending_, 2);
  } else if (in(p_.tabs, name)) {
    put("\t", out);
  } else if (!p_.spaces.empty() && name == p_.spaces) {
    int64_t n = 1;
    std::string count(attribute(t.substr(nameEnd), p_.spacesCount));
    if (!count.empty()) n = std::clamp<int64_t>(std::atoll(count.c_str()), 1, kMaxSpacesElement);
    put(std::string(static_cast<size_t>(n), ' '), out);
  }
}

void XmlText::Feed(std::string_view bytes, std::string& out) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    switch (state_) {
      case State::kText:
        if (c == '<') {
          state_ = State::kTag;
          tag_.clear();
          tagBytes_ = 0;
          quote_ = 0;
        } else if (c == '&') {
          state_ = State::kEntity;
          tag_.clear();
        } else if (collect_ > 0 && skip_ == 0) {
          // A stretch of plain character data at once.
          size_t j = i;
          while (j < bytes.size() && bytes[j] != '<' && bytes[j] != '&' &&
                 !(p_.collapse && isSpace(bytes[j]))) {
            ++j;
          }
          if (j > i) {
            put(bytes.substr(i, j - i), out);
            i = j - 1;
          } else {
            textByte(c, out);
          }
        }
        break;
      case State::kEntity:
        if (c == ';') {
          entity(out);
          state_ = State::kText;
        } else if (tag_.size() >= kMaxEntity || c == '<' || isSpace(c)) {
          // No entity after all: the ampersand and what followed are text.
          std::string raw = "&" + tag_;
          tag_.clear();
          state_ = State::kText;
          for (char r : raw) textByte(r, out);
          --i;  // this byte again, as text or markup
        } else {
          tag_ += c;
        }
        break;
      case State::kTag:
        if (quote_ != 0) {
          if (c == quote_) quote_ = 0;
        } else if (c == '"' || c == '\'') {
          quote_ = c;
        } else if (c == '>') {
          state_ = State::kText;
          tag(out);
          break;
        }
        ++tagBytes_;
        if (tag_.size() < kMaxTagKept) tag_ += c;
        if (tagBytes_ == 3 && tag_ == "!--") {
          state_ = State::kComment;
          tag_.clear();
        } else if (tagBytes_ == 8 && tag_ == "![CDATA[") {
          state_ = State::kCData;
          tag_.clear();
        } else if (tagBytes_ == 1 && c == '?') {
          state_ = State::kInstruction;
          tag_.clear();
        }
        break;
      case State::kRaw:
        tag_ += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (tag_.size() > rawEnd_.size()) tag_.erase(0, tag_.size() - rawEnd_.size());
        if (tag_ == rawEnd_) {
          // The end tag: read the rest of it as a tag.
          state_ = State::kTag;
          tag_ = rawEnd_.substr(1);
          tagBytes_ = tag_.size();
          quote_ = 0;
        }
        break;
      case State::kComment:
        tag_ += c;
        if (tag_.size() > 3) tag_.erase(0, tag_.size() - 3);
        if (tag_ == "-->") state_ = State::kText;
        break;
      case State::kInstruction:
        if (c == '>' && !tag_.empty() && tag_.back() == '?') state_ = State::kText;
        tag_.assign(1, c);
        break;
      case State::kCData:
        tag_ += c;
        if (tag_.size() > 3) {
          textByte(tag_[0], out);
          tag_.erase(0, 1);
        }
        if (tag_ == "]]>") {
          tag_.clear();
          state_ = State::kText;
        }
        break;
    }
  }
}

}  // namespace brindle::text
