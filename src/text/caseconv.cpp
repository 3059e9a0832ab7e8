#include "text/caseconv.h"

#include <algorithm>
#include <array>

#include <utf8proc.h>

#include "cli/format.h"
#include "cli/input_stream.h"
#include "cli/run.h"
#include "cli/strings.h"
#include "text/commands.h"
#include "text/utf8_pieces.h"

namespace brindle::text {

namespace {

// Its capital form is two letters, which a function returning one code point cannot give. Callers
// that want "SS" test for this value before calling UpperRune.
constexpr char32_t kSharpS = 0xDF;
constexpr char32_t kDottedCapitalI = 0x130;
constexpr char32_t kDotlessI = 0x131;

int category(char32_t r) { return utf8proc_category(static_cast<utf8proc_int32_t>(r)); }

// The range test relies on utf8proc numbering its letter categories in a row, from LU to LO. ASCII
// is answered without a table lookup.
bool isLetter(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  int c = category(r);
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO;
}
// Title-case letters such as ǅ have a category of their own, so they count as neither upper nor
// lower here.
bool isUpper(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z';
  return category(r) == UTF8PROC_CATEGORY_LU;
}
bool isLower(char32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z';
  return category(r) == UTF8PROC_CATEGORY_LL;
}
// MN to NO spans the three mark and the three number categories. Counting marks keeps a letter and
// its combining accent in the same word.
bool isNumberOrMark(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  int c = category(r);
  return c >= UTF8PROC_CATEGORY_MN && c <= UTF8PROC_CATEGORY_NO;
}
// Everything else separates words, the underscore, hyphen and apostrophe included, so "don't"
// yields "don" and "t".
bool isWordRune(char32_t r) { return isLetter(r) || isNumberOrMark(r); }

// An output buffer sized up front and grown geometrically, so the per-byte path is one compare.
class Writer {
 public:
  // The string is held at its full size and j_ tells how much of it is real output. Bytes from j_
  // on are filler, so read the result through View or Take.
  explicit Writer(size_t hint) { buf_.resize(hint + 8); }
  void Byte(char c) {
    if (j_ == buf_.size()) grow(1);
    buf_[j_++] = c;
  }
  void Rune(char32_t r) {
    if (r < 0x80) return Byte(static_cast<char>(r));
    // Four bytes is the longest UTF-8 sequence, so one check covers all three branches below.
    if (j_ + 4 > buf_.size()) grow(4);
    char* p = buf_.data() + j_;
    // Surrogates and values past the Unicode range have no valid UTF-8 form, so the replacement
    // character is written instead.
    if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
    if (r < 0x800) {
      p[0] = static_cast<char>(0xC0 | (r >> 6));
      p[1] = static_cast<char>(0x80 | (r & 0x3F));
      j_ += 2;
    } else if (r < 0x10000) {
      p[0] = static_cast<char>(0xE0 | (r >> 12));
      p[1] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
      p[2] = static_cast<char>(0x80 | (r & 0x3F));
      j_ += 3;
    } else {
      p[0] = static_cast<char>(0xF0 | (r >> 18));
      p[1] = static_cast<char>(0x80 | ((r >> 12) & 0x3F));
      p[2] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
      p[3] = static_cast<char>(0x80 | (r & 0x3F));
      j_ += 4;
    }
  }
  void Text(std::string_view s) {
    if (j_ + s.size() > buf_.size()) grow(s.size());
    s.copy(buf_.data() + j_, s.size());
    j_ += s.size();
  }
  // Room for n more bytes, to be filled and then committed with Commit(n).
  char* Reserve(size_t n) {
    // Growing can move the buffer, so the returned pointer must be filled before anything else is
    // written.
    if (j_ + n > buf_.size()) grow(n);
    return buf_.data() + j_;
  }
  void Commit(size_t n) { j_ += n; }
  std::string_view View() const { return std::string_view(buf_.data(), j_); }
  // Keeps the allocation, so a Writer reused for several pieces seldom has to grow again.
  void Clear() { j_ = 0; }
  // Cuts off the filler and gives the buffer away. j_ keeps its old value, so the Writer must not
  // be used after this.
  std::string Take() {
    buf_.resize(j_);
    return std::move(buf_);
  }

 private:
  // Doubling alone could fall short of one long Text. With 10 bytes held, 10 used and 100 needed,
  // the second term wins and the size becomes 118.
  void grow(size_t need) { buf_.resize(std::max(buf_.size() * 2, j_ + need + 8)); }
  std::string buf_;
  size_t j_ = 0;
};

// Characters that are not lower-case letters map to themselves, so a whole ASCII stretch can go
// through the table without a test per byte.
constexpr std::array<char, 128> kUpperASCII = [] {
  std::array<char, 128> t{};
  for (int c = 0; c < 128; ++c) t[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return t;
}();
constexpr std::array<char, 128> kLowerASCII = [] {
  std::array<char, 128> t{};
  for (int c = 0; c < 128; ++c) t[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return t;
}();

// Upper or lower case of a text. Stretches of ASCII go through a byte table; the ASCII letters
// that Turkish maps elsewhere (i going up, I going down) take the code point path.
void mapCaseInto(std::string_view s, bool upper, bool turkish, Writer& out) {
  const std::array<char, 128>& table = upper ? kUpperASCII : kLowerASCII;
  // 0x80 can never equal a byte that has passed the < 0x80 test, so without Turkish rules no ASCII
  // byte leaves the fast path.
  const unsigned char special = turkish ? (upper ? 'i' : 'I') : 0x80;
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    size_t k = i;
    while (k < n && bytes[k] < 0x80 && bytes[k] != special) ++k;
    if (k > i) {
      // ASCII maps one byte to one byte, so the stretch needs exactly k - i bytes and no checks
      // while it is filled.
      char* o = out.Reserve(k - i);
      for (size_t j = i; j < k; ++j) *o++ = table[bytes[j]];
      out.Commit(k - i);
      i = k;
      if (i == n) break;
    }
    // The byte at i is now either the special letter or the start of something outside ASCII.
    size_t len = 1;
    char32_t r = cli::DecodeRune(s, i, &len);
    i += len;
    // Must come before UpperRune, which returns ß unchanged.
    if (upper && r == kSharpS) {
      out.Text("SS");
    } else {
      out.Rune(upper ? UpperRune(r, turkish) : LowerRune(r, turkish));
    }
  }
}

std::string mapCase(std::string_view s, bool upper, bool turkish) {
  Writer out(s.size());
  mapCaseInto(s, upper, turkish, out);
  return out.Take();
}

// Title or sentence case over a text of any number of lines; every line starts afresh. start
// (at word start for title, at sentence start for sentence) carries over between pieces.
void proseCaseInto(std::string_view s, bool title, bool turkish, bool& start, Writer& out) {
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    size_t len = 1;
    char32_t r = cli::DecodeRune(s, i, &len);
    i += len;
    if (r == '\n') {
      out.Byte('\n');
      start = true;
      continue;
    }
    // Each code point is lowered first and raised again only at a start, so "HELLO" comes out as
    // "Hello".
    char32_t l = LowerRune(r, turkish);
    if (isLetter(l)) {
      // A ß at a start stays as it is, since UpperRune gives one code point and no "SS" is written
      // here.
      out.Rune(start ? UpperRune(l, turkish) : l);
      start = false;
      continue;
    }
    out.Rune(l);
    // A digit uses up the start without being changed: "3rd" stays "3rd" in title case, not "3Rd".
    if (isNumberOrMark(l)) {
      start = false;
    } else if (title) {
      if (cli::IsSpaceRune(l)) {
        start = true;
      } else if (l != '\'' && l != '-' && l != 0x2019) {
        start = true;  // other punctuation and symbols: a word may start right after
      }
    } else if (l == '.' || l == '!' || l == '?') {
      // Spaces do not touch start in sentence case, so it lasts until the next letter or digit. In
      // "3.5 kg" the point sets it and the 5 clears it, so "kg" stays lower.
      start = true;
    }
  }
}

std::string proseCase(std::string_view s, bool title, bool turkish) {
  Writer out(s.size());
  bool start = true;
  proseCaseInto(s, title, turkish, start, out);
  return out.Take();
}

// A prose style over a piece of text, continuing from the state of the piece before.
void lineCaseInto(std::string_view s, std::string_view style, bool turkish, bool& start, Writer& out) {
  // Upper and lower ignore start. Any style other than these and title is treated as sentence, so
  // identifier styles must be sorted out by the caller.
  if (style == "upper" || style == "lower") {
    mapCaseInto(s, style == "upper", turkish, out);
  } else {
    proseCaseInto(s, style == "title", turkish, start, out);
  }
}

// Word starts inside one run, written into starts (reused between runs).
void camelStarts(std::u32string_view run, std::vector<size_t>& starts) {
  starts.clear();
  if (run.empty()) return;
  starts.push_back(0);
  for (size_t i = 1; i < run.size(); ++i) {
    if (!isUpper(run[i])) continue;
    // Two cuts are made: "fooBar" splits at 3, where a capital follows a small letter, and
    // "HTTPServer" at 4, where the last capital before a small letter opens a new word. A capital
    // after a digit makes no cut, so "utf8Text" stays whole.
    bool hump = isLower(run[i - 1]);
    bool acronymEnd = isUpper(run[i - 1]) && i + 1 < run.size() && isLower(run[i + 1]);
    if (hump || acronymEnd) starts.push_back(i);
  }
}

// Calls emit(word) for every word of the text, word being a span of code points.
template <class Emit>
void forEachWord(std::string_view text, Emit emit) {
  std::u32string run;
  std::vector<size_t> starts;
  auto finish = [&] {
    // Neighbouring separators call finish again with an empty run; returning here keeps empty
    // words from being emitted.
    if (run.empty()) return;
    camelStarts(run, starts);
    for (size_t k = 0; k < starts.size(); ++k) {
      size_t end = k + 1 < starts.size() ? starts[k + 1] : run.size();
      // The span points into run, which is cleared right after the loop, so emit must use or copy
      // the word before it returns.
      emit(std::u32string_view(run).substr(starts[k], end - starts[k]));
    }
    run.clear();
  };
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    size_t len = 1;
    char32_t r = cli::DecodeRune(text, i, &len);
    i += len;
    if (isWordRune(r)) {
      run.push_back(r);
    } else {
      finish();
    }
  }
  // Text that ends in a word character has no separator to trigger the last flush.
  finish();
}

std::string stylesList() {
  std::string list;
  for (std::string_view s : kCaseStyles) {
    if (!list.empty()) list += ", ";
    list += s;
  }
  return list;
}

}  // namespace

// The comparison is exact, so spaces or capitals must be removed beforehand, as the command does.
bool ValidStyle(std::string_view style) {
  for (std::string_view s : kCaseStyles) {
    if (s == style) return true;
  }
  return false;
}

// These styles drop whatever stands between words, line feeds included, so they cannot go through
// LineCase.
bool IsIdentifierStyle(std::string_view style) {
  return style == "camel" || style == "pascal" || style == "snake" || style == "kebab" || style == "constant";
}

char32_t UpperRune(char32_t r, bool turkish) {
  // Comes before the ASCII table because i is itself ASCII and the table would turn it into a
  // plain I.
  if (turkish) {
    if (r == 'i') return kDottedCapitalI;
    if (r == kDotlessI) return 'I';
  }
  if (r < 0x80) return static_cast<char32_t>(kUpperASCII[r]);
  if (r == kSharpS) return r;  // no simple upper-case mapping (ẞ is not one)
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r)));
}

char32_t LowerRune(char32_t r, bool turkish) {
  if (turkish) {
    if (r == 'I') return kDotlessI;
    if (r == kDottedCapitalI) return 'i';
  }
  if (r < 0x80) return static_cast<char32_t>(kLowerASCII[r]);
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

std::string MapUpper(std::string_view s, bool turkish) { return mapCase(s, true, turkish); }
std::string MapLower(std::string_view s, bool turkish) { return mapCase(s, false, turkish); }

std::string TitleLine(std::string_view line, bool turkish) { return proseCase(line, true, turkish); }
std::string SentenceLine(std::string_view line, bool turkish) { return proseCase(line, false, turkish); }

std::string LineCase(std::string_view text, std::string_view style, bool turkish) {
  // Case mapping never touches a line feed or a carriage return, so the prose styles run over the
  // whole text at once; title and sentence restart at every line feed.
  Writer out(text.size());
  bool start = true;
  lineCaseInto(text, style, turkish, start, out);
  return out.Take();
}

// Offsets count code points, not bytes, and the first is 0 unless the run is empty.
std::vector<size_t> SplitCamel(std::u32string_view run) {
  std::vector<size_t> starts;
  camelStarts(run, starts);
  return starts;
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  forEachWord(text, [&](std::u32string_view w) {
    std::string s;
    for (char32_t r : w) cli::AppendRune(s, r);
    words.push_back(std::move(s));
  });
  return words;
}

// Raises the first letter only and leaves the rest alone, unlike title case: "mcDonald" becomes
// "McDonald" and "3abc" becomes "3Abc".
std::string Capitalize(std::string_view word, bool turkish) {
  std::string out;
  out.reserve(word.size() + 1);
  bool done = false;
  for (size_t i = 0; i < word.size();) {
    size_t len = 1;
    char32_t r = cli::DecodeRune(word, i, &len);
    if (!done && isLetter(r)) {
      cli::AppendRune(out, UpperRune(r, turkish));
      done = true;
    } else {
      // Copies the source bytes instead of encoding the code point again, so this part of the word
      // stays byte for byte the same.
      out.append(word.substr(i, len));
    }
    i += len;
  }
  return out;
}

IdentifierStream::IdentifierStream(std::string_view style, bool turkish, bool perLine)
    : camel_(style == "camel"),
      pascal_(style == "pascal"),
      constant_(style == "constant"),
      turkish_(turkish),
      perLine_(perLine),
      sep_(style == "kebab"                            ? "-"
           : (style == "snake" || style == "constant") ? "_"
                                                       : "") {}

void IdentifierStream::Feed(std::string_view piece, std::string& out) {
  const size_t n = piece.size();
  size_t i = 0;
  while (i < n) {
    size_t len = 1;
    auto b = static_cast<unsigned char>(piece[i]);
    char32_t r = b < 0x80 ? b : cli::DecodeRune(piece, i, &len);
    i += len;
    if (isWordRune(r)) {
      cr_ = false;
      if (!pending_) {
        pending_ = true;
        hasPrev_ = false;
        cur_ = r;
        continue;
      }
      // A word begins before an upper-case letter that follows a lower-case one, or that ends an
      // acronym (an upper-case letter before it, a lower-case one after it).
      bool starts = !hasPrev_ || (isUpper(cur_) && (isLower(prev_) || (isUpper(prev_) && isLower(r))));
      put(cur_, starts, out);
      prev_ = cur_;
      hasPrev_ = true;
      cur_ = r;
      continue;
    }
    endRun(out);
    if (perLine_ && r == '\n') {
      out += cr_ ? "\r\n" : "\n";
      first_ = true;
      cr_ = false;
    } else {
      cr_ = r == '\r';
    }
  }
}

void IdentifierStream::Finish(std::string& out) { endRun(out); }

void IdentifierStream::endRun(std::string& out) {
  if (!pending_) return;
  put(cur_, !hasPrev_ || (isUpper(cur_) && isLower(prev_)), out);
  pending_ = false;
}

void IdentifierStream::put(char32_t r, bool startsWord, std::string& out) {
  if (startsWord) {
    if (!first_) out += sep_;
    capitalize_ = pascal_ || (camel_ && !first_);
    first_ = false;
  }
  char32_t l = LowerRune(r, turkish_);
  if (l < 0x80 && !(turkish_ && l == 'i')) {
    // ASCII letters and digits: one byte either way.
    bool up = constant_ || (capitalize_ && isLetter(l));
    if (up && !constant_) capitalize_ = false;
    out += up ? kUpperASCII[l] : static_cast<char>(l);
    return;
  }
  if (constant_) {
    if (l == kSharpS) {
      out += "SS";
    } else {
      cli::AppendRune(out, UpperRune(l, turkish_));
    }
  } else if (capitalize_ && isLetter(l)) {
    cli::AppendRune(out, UpperRune(l, turkish_));
    capitalize_ = false;
  } else {
    cli::AppendRune(out, l);
  }
}

std::string IdentifierCase(std::string_view text, std::string_view style, bool turkish) {
  IdentifierStream ids(style, turkish, false);
  std::string out;
  out.reserve(text.size());
  ids.Feed(text, out);
  ids.Finish(out);
  return out;
}

std::string IdentifierLines(std::string_view text, std::string_view style, bool turkish) {
  IdentifierStream ids(style, turkish, true);
  std::string out;
  out.reserve(text.size());
  ids.Feed(text, out);
  ids.Finish(out);
  return out;
}

namespace {

// The inputs converted a block at a time: prose styles straight through (title and sentence keep
// their state from one block to the next), identifier styles line by line. A missing input is
// found before anything is written.
cli::Status convertStream(cli::Ctx& ctx, const std::vector<std::string>& args, const std::string& style,
                          bool turkish) {
  if (auto st = cli::CheckInputs(ctx.files(), args); !st) return st;
  const bool identifiers = IsIdentifierStyle(style);
  IdentifierStream ids(style, turkish, true);
  Utf8Pieces pieces;
  Writer prose(cli::kInputBlock);
  std::string idOut;
  bool start = true;
  auto convert = [&](std::string_view piece) {
    if (identifiers) {
      ids.Feed(piece, idOut);
    } else {
      lineCaseInto(piece, style, turkish, start, prose);
    }
  };
  auto emit = [&]() -> cli::Status {
    ctx.Print(identifiers ? std::string_view(idOut) : prose.View());
    idOut.clear();
    prose.Clear();
    return ctx.OutStatus();
  };
  auto st = cli::ForEachBlock(ctx, args, [&](std::string_view block) -> cli::Status {
    pieces.Feed(block, convert);
    return emit();
  });
  if (!st) return st;
  pieces.Finish(convert);
  if (identifiers) ids.Finish(idOut);
  return emit();
}

constexpr std::string_view kExamples[] = {"brindle case --to snake key_names.txt",
                                          "echo 'Hello World' | brindle case --to title",
                                          "brindle case --to upper --lang tr notes.txt"};
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "files",
     .kind = cli::ArgKind::kFile,
     .multi = true,
     .required = true,
     .desc = "the files to convert; or give the text itself in text"},
};

}  // namespace

constinit const cli::Command kCaseConverter = {
    .name = "case-converter",
    .alias = "case",
    .group = cli::Group::kTextData,
    .summary = "Change the case of text: upper, lower, title, snake, camel and more",
    .usage = "--to <style> [flags] [file...]",
    .examples = kExamples,
    .details =
        "camel, pascal, snake, kebab and constant make each line one identifier, keeping its line\n"
        "end; upper, lower, title and sentence keep every character that is not a letter.\n",
    .glob = true,
    .setup = [](cli::Flags& flags) -> cli::RunFunc {
      std::string* to =
          flags.String("to", "",
                       "convert to this `case`: upper, lower, title, sentence, camel, pascal, snake, kebab, "
                       "constant");
      flags.Choices(std::vector<std::string>(kCaseStyles.begin(), kCaseStyles.end()),
                    "unknown case %s; choose one of: " + stylesList());
      flags.Required();
      std::string* lang = flags.String("lang", "", "use Turkish rules for i, I, ı and İ, when set to `tr`");
      flags.Choices({"tr"}, "--lang only supports tr (Turkish)");
      return [to, lang](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        std::string style = MapLower(cli::TrimUnicodeSpace(*to), false);
        if (style.empty()) {
          return cli::Usagef("choose the case to convert to with --to: %s", stylesList().c_str());
        }
        if (!ValidStyle(style)) {
          return cli::Usagef("unknown case %s; choose one of: %s", cli::Quote(*to).c_str(),
                             stylesList().c_str());
        }
        if (!lang->empty() && cli::ToLowerASCII(*lang) != "tr") {
          return cli::Usagef("--lang only supports tr (Turkish)");
        }
        const bool turkish = !lang->empty();
        return convertStream(ctx, args, style, turkish);
      };
    },
    .tool = {.readOnly = true, .idempotent = true, .args = kToolArgs, .takesText = true},
};

}  // namespace brindle::text
