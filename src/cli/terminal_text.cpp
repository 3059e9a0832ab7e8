#include "cli/terminal_text.h"

#include "cli/strings.h"

namespace brindle::cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Code points that act on a terminal or reorder what it shows.
bool unsafeRune(char32_t r) {
  return r < 0x20 || r == 0x7F || (r >= 0x80 && r <= 0x9F) || (r >= 0x202A && r <= 0x202E) ||
         (r >= 0x2066 && r <= 0x2069) || r == 0x2028 || r == 0x2029 || r == 0x061C || r == 0x200E ||
         r == 0x200F;
}

void appendByteEscape(std::string& out, unsigned char b) {
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

// The escape of one unsafe code point: its C escape, \xHH below 0x80, \uHHHH above.
void appendEscape(std::string& out, char32_t r) {
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case 0x1B:
      out += "\\e";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < 0x80) {
    appendByteEscape(out, static_cast<unsigned char>(r));
    return;
  }
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 15];
}

// Walks text: plain(bytes of a safe character), escape(code point) for an unsafe one, bad(byte)
// for a byte that is not UTF-8.
template <class Plain, class Escape, class Bad>
void walk(std::string_view text, Plain plain, Escape escape, Bad bad) {
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    char32_t r = DecodeRune(text, i, &len);
    if (r == 0xFFFD && len == 1 && static_cast<unsigned char>(text[i]) >= 0x80) {
      bad(static_cast<unsigned char>(text[i]));
    } else if (unsafeRune(r)) {
      escape(r);
    } else {
      plain(text.substr(i, len));
    }
    i += len;
  }
}

}  // namespace

bool SafeForTerminal(std::string_view text) {
  bool safe = true;
  walk(
      text, [](std::string_view) {}, [&](char32_t) { safe = false; }, [&](unsigned char) { safe = false; });
  return safe;
}

std::string ShownName(std::string_view name) {
  if (SafeForTerminal(name)) return std::string(name);
  std::string out = "$'";
  walk(
      name,
      [&](std::string_view c) {
        if (c == "\\" || c == "'") out += '\\';
        out.append(c);
      },
      [&](char32_t r) { appendEscape(out, r); }, [&](unsigned char b) { appendByteEscape(out, b); });
  out += '\'';
  return out;
}

std::string SafeMessage(std::string_view message) {
  if (SafeForTerminal(message)) return std::string(message);
  std::string out;
  walk(
      message, [&](std::string_view c) { out.append(c); },
      [&](char32_t r) {
        if (r == '\n') {
          out += '\n';
        } else {
          appendEscape(out, r);
        }
      },
      [&](unsigned char b) { appendByteEscape(out, b); });
  return out;
}

}  // namespace brindle::cli
