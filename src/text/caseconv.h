// Letter-case conversion: prose styles that work line by line (upper, lower, title, sentence) and
// identifier styles that cut each line into words (camel, pascal, snake, kebab, constant), with
// simple Unicode case mappings and optional Turkish rules for the dotted and dotless i.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace brindle::text {

// Every style, in the order users see them.
inline constexpr std::array<std::string_view, 9> kCaseStyles = {
    "upper", "lower", "title", "sentence", "camel", "pascal", "snake", "kebab", "constant"};

bool ValidStyle(std::string_view style);
bool IsIdentifierStyle(std::string_view style);

// Simple (one-to-one) mappings of one code point; Turkish maps i to İ and ı to I going up, I to ı
// and İ to i going down. UpperRune keeps ß.
char32_t UpperRune(char32_t r, bool turkish);
char32_t LowerRune(char32_t r, bool turkish);

// Whole texts, code point by code point; bytes that are not valid UTF-8 become U+FFFD. MapUpper
// writes ß as "SS".
std::string MapUpper(std::string_view s, bool turkish);
std::string MapLower(std::string_view s, bool turkish);

// One line (no line feed) in title or sentence case.
std::string TitleLine(std::string_view line, bool turkish);
std::string SentenceLine(std::string_view line, bool turkish);
// A prose style applied line by line; line feeds (and a carriage return before them) stay.
std::string LineCase(std::string_view text, std::string_view style, bool turkish);

// The words of a text: runs of letters, numbers and marks, cut again at camel-case humps.
std::vector<std::string> SplitWords(std::string_view text);
// Where the words of one run begin (code point offsets, the first always 0).
std::vector<size_t> SplitCamel(std::u32string_view run);
// The first letter upper-cased with UpperRune; everything else as it is.
std::string Capitalize(std::string_view word, bool turkish);
// The whole text as one identifier in an identifier style ("" when it has no word).
std::string IdentifierCase(std::string_view text, std::string_view style, bool turkish);
// Every line as one identifier, each keeping its line end (LF or CR LF; none after a last line
// without one). What the command writes for an identifier style.
std::string IdentifierLines(std::string_view text, std::string_view style, bool turkish);

// The identifier styles over a text that arrives in pieces (none ending inside a UTF-8 sequence),
// in constant memory: words are found with one code point of lookahead.
class IdentifierStream {
 public:
  // perLine: each line is its own identifier and keeps its line end; otherwise line ends only
  // separate words like any other character that is no letter, number or mark.
  IdentifierStream(std::string_view style, bool turkish, bool perLine);
  // Appends what the piece settles to out.
  void Feed(std::string_view piece, std::string& out);
  // The end of the text.
  void Finish(std::string& out);

 private:
  void endRun(std::string& out);
  void put(char32_t r, bool startsWord, std::string& out);

  bool camel_, pascal_, constant_, turkish_, perLine_;
  std::string_view sep_;
  bool first_ = true;        // no word yet in this identifier
  bool capitalize_ = false;  // the current word's first letter is still to be upper-cased
  bool pending_ = false;     // cur_ holds a code point of a run, waiting for the one after it
  bool hasPrev_ = false;     // prev_ holds the code point before cur_ in the same run
  bool cr_ = false;          // the last code point was a carriage return
  char32_t prev_ = 0, cur_ = 0;
};

}  // namespace brindle::text
