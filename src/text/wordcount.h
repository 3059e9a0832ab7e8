// Word, character, sentence and paragraph counts of prose in any script, with reading and speaking
// time estimates; the word-counter command (alias wc).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "cli/command.h"
#include "cli/json_out.h"

namespace brindle::text {

// The patterns that define what the counts mean. The counting functions scan by hand for speed
// and take every Unicode class (letters, marks, numbers, scripts) from these compiled patterns, so
// they agree with a plain all-matches search over them.
struct WordPatterns {
  // Letters, marks and digits, joined into one word by one apostrophe, ’ or hyphen-minus.
  RE2 word{R"([\p{L}\p{M}\p{N}]+(?:['’\-][\p{L}\p{M}\p{N}]+)*)"};
  // A run of characters of scripts written without spaces.
  RE2 noSpaceRun{R"([\p{Han}\p{Hiragana}\p{Katakana}\p{Thai}\p{Lao}\p{Khmer}\p{Myanmar}ー々〆]+)"};
  // Inside such a run: one Han, Hiragana or Katakana character, or a run of anything else.
  RE2 noSpaceWord{R"([\p{Han}\p{Hiragana}\p{Katakana}ー々〆]|[^\p{Han}\p{Hiragana}\p{Katakana}ー々〆]+)"};
  RE2 sentenceEnd{R"([.!?…]+|[。！？]+)"};
  // A blank line: a line feed, any white space, another line feed.
  RE2 paragraphBreak{
      R"(\n[\t\n\v\f\r \x{00A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF}]*\n)"};
  RE2 letterOrDigit{R"([\p{L}\p{N}])"};
};

// Compiled once, on first use.
const WordPatterns& Patterns();

inline constexpr int kReadingWordsPerMinute = 238;
inline constexpr int kSpeakingWordsPerMinute = 140;

struct Counts {
  int64_t words = 0;
  int64_t characters = 0;          // user-perceived characters (simplified grapheme clusters)
  int64_t charactersNoSpaces = 0;  // characters minus white-space code points
  int64_t sentences = 0;
  int64_t paragraphs = 0;
  int64_t readingSeconds = 0;
  int64_t speakingSeconds = 0;
  std::string readingTime;
  std::string speakingTime;
};

struct FileCounts {
  std::string file;  // as typed on the command line, "-" for standard input
  Counts counts;
};

// The white space of this command: U+0009-U+000D, U+0020, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000 and U+FEFF.
bool IsJSSpace(char32_t r);
// Removes such white space from both ends; bytes that are not valid UTF-8 are never white space.
std::string_view TrimJSSpace(std::string_view s);

// All counts of one text (any bytes; CR LF and lone CR count as LF).
Counts CountText(std::string_view bytes);

// The single counts, on text whose line ends are already LF.
int64_t CountWords(std::string_view text);
int64_t CountSentences(std::string_view text);
int64_t CountParagraphs(std::string_view text);
int64_t CountGraphemes(std::string_view text);

// The five counts with the reading and speaking times derived from the words.
Counts NewCounts(int64_t words, int64_t characters, int64_t charactersNoSpaces, int64_t sentences,
                 int64_t paragraphs);
// 45 -> "45s", 65 -> "1m 05s"; there is no hour unit.
std::string FormatTime(int64_t seconds);
Counts SumCounts(const std::vector<Counts>& list);

// The JSON records for scripts: the counts alone, or "file" followed by the counts.
cli::JValue CountsJSON(const Counts& c);
cli::JValue FileCountsJSON(const FileCounts& fc);

// The seven-row table, labels padded to the longest label, values right-aligned.
std::string FormatCounts(const Counts& c);

}  // namespace brindle::text
