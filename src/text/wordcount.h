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
#include "text/utf8_pieces.h"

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

// CountText over a text that arrives in pieces of any size, in constant memory: a UTF-8 sequence,
// a CR LF pair, a word, a run of sentence marks or a blank line may be split between pieces and
// counts as in one text.
class TextCounter {
 public:
  // lineEnds false: the text's line ends are already LF, and a CR counts as any other character.
  explicit TextCounter(bool lineEnds = true) : lineEnds_(lineEnds) {}
  void Add(std::string_view bytes);
  // The counts of everything added; the counter starts afresh.
  Counts Finish();

 private:
  void addWhole(std::string_view piece);   // whole code points
  void countPiece(std::string_view text);  // whole code points, LF line ends
  void charactersIn(std::string_view text);
  void wordsIn(std::string_view text);
  void sentencesIn(std::string_view text);
  void paragraphsIn(std::string_view text);

  bool lineEnds_;
  Utf8Pieces utf8_;
  std::string normalized_;
  bool afterCR_ = false;  // the last piece ended with a CR, already counted as a line end
  uint64_t offset_ = 0;   // bytes of normalized text counted so far
  // Characters: the cluster being built takes in marks, modifiers and joined characters.
  int64_t clusters_ = 0, spaces_ = 0;
  bool open_ = false, joinPending_ = false, flagHalf_ = false;
  // Words.
  int64_t words_ = 0;
  uint8_t wordState_ = 0;
  bool inRun_ = false, otherStretch_ = false;
  // Sentences: a run of marks still open at the end of the last piece, and whether a letter or
  // digit has come since the last mark.
  int64_t sentences_ = 0;
  bool runOpen_ = false, runAtStart_ = false, runWide_ = false, tailHasLetter_ = false;
  // Paragraphs: the current one has something other than white space; only white space since
  // the last line feed.
  int64_t paragraphs_ = 0;
  bool content_ = false, afterFeed_ = false;
};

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
