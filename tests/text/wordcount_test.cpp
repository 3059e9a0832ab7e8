/*
 * Checks the word, sentence, paragraph and character counters at rising levels. Random texts are
 * counted both by the scanners and by slow reference counters, built on the shared patterns or,
 * for characters, on utf8proc categories. Because the references share Patterns() and DecodeRune
 * with the code around them, the tables of fixed results are needed to pin the rules themselves.
 * Later tests cover CountText, which evens out line ends before counting, then the times derived
 * from words, and finally the command's table, JSON, totals and errors.
 */
#include "text/wordcount.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <utf8proc.h>

#include "cli/format.h"
#include "cli/strings.h"
#include "support/testutil.h"
#include "text/commands.h"

namespace brindle::text {
namespace {

cli::Captured wc(const std::vector<std::string>& args, const std::string& in = "") {
  return testing::Run(kWordCounter, args, in);
}

// ---- Reference: the counting rules as plain all-matches searches over the patterns. ----

std::vector<std::pair<size_t, size_t>> allMatches(const RE2& re, std::string_view t) {
  // Returns byte ranges, start included and end excluded, of matches that do not overlap, from
  // left to right. Match searches within the whole text from pos, so the pointer difference below
  // is an offset into t and not into a remainder.
  std::vector<std::pair<size_t, size_t>> out;
  size_t pos = 0;
  re2::StringPiece m;
  re2::StringPiece text(t.data(), t.size());
  // pos may equal t.size(), which still allows an empty match at the very end; the next step then
  // passes the end and stops the loop.
  while (pos <= t.size() && re.Match(text, pos, t.size(), RE2::UNANCHORED, &m, 1)) {
    size_t start = static_cast<size_t>(m.data() - t.data());
    out.emplace_back(start, start + m.size());
    // An empty match must still move on by one byte, or the same match would be found forever.
    pos = start + std::max<size_t>(m.size(), 1);
  }
  return out;
}

// Cuts the text at runs of scripts written without spaces and counts each kind of stretch with its
// own pattern. "abc漢def" has one such run, so it gives 1 + 1 + 1 = 3 words. Searching the
// stretches separately keeps a match of p.word from reaching across a run.
int64_t refWords(std::string_view t) {
  const WordPatterns& p = Patterns();
  int64_t words = 0;
  size_t prev = 0;
  for (auto [s, e] : allMatches(p.noSpaceRun, t)) {
    words += allMatches(p.word, t.substr(prev, s - prev)).size();
    words += allMatches(p.noSpaceWord, t.substr(s, e - s)).size();
    prev = e;
  }
  // The stretch after the last run, or the whole text if there was no run.
  words += allMatches(p.word, t.substr(prev)).size();
  return words;
}

// Adds up the terminator runs that really end a sentence, then one more if text with a letter or
// digit is left after the last terminator. "One. Two" gives 1 for the full stop before the space
// and 1 for the tail.
int64_t refSentences(std::string_view t) {
  std::string_view trimmed = TrimJSSpace(t);
  if (trimmed.empty()) return 0;
  int64_t n = 0;
  for (auto [s, e] : allMatches(Patterns().sentenceEnd, t)) {
    // A run at the very start has no sentence before it: "..." counts 0, and "... and then" counts
    // 1, from its tail alone.
    if (s == 0) continue;
    std::string_view m = t.substr(s, e - s);
    // The full-width terminators end a sentence whatever follows, as in "你好。世界。" with 2. Just the
    // last character of the run decides, so "!。" is wide as well.
    bool wide = m.ends_with("。") || m.ends_with("！") || m.ends_with("？");
    size_t len = 1;
    // Other terminators need the end of the text or white space after them, which keeps "3.14" and
    // "file.txt" whole. The end check must come before DecodeRune, since at t.size() there is no
    // character to decode.
    if (wide || e == t.size() || IsJSSpace(cli::DecodeRune(t, e, &len))) ++n;
  }
  size_t last = std::string_view::npos;
  for (const char* term : {".", "!", "?", "…", "。", "！", "？"}) {
    size_t at = trimmed.rfind(term);
    // at is where a terminator starts, while last is where the best one so far ends. A terminator
    // that starts exactly at last leaves it unchanged; the tail then begins with that terminator,
    // which adds no letter or digit, so the final check gives the same answer.
    if (at != std::string_view::npos && (last == std::string_view::npos || at > last)) {
      last = at + std::string_view(term).size();
    }
  }
  std::string_view tail = last == std::string_view::npos ? trimmed : trimmed.substr(last);
  // In "Wait…what" the ellipsis is followed by a letter and ends nothing, but the tail "what"
  // makes the count 1. In "Stop. 😀" the tail has no letter or digit and adds nothing.
  if (RE2::PartialMatch(tail, Patterns().letterOrDigit)) ++n;
  return n;
}

// Counts the stretches between paragraph breaks, leaving out those that are blank. "\n\na\n\n"
// splits into an empty stretch, "a" and another empty stretch, so it has one paragraph.
int64_t refParagraphs(std::string_view t) {
  int64_t n = 0;
  size_t prev = 0;
  for (auto [s, e] : allMatches(Patterns().paragraphBreak, t)) {
    if (!TrimJSSpace(t.substr(prev, s - prev)).empty()) ++n;
    prev = e;
  }
  if (!TrimJSSpace(t.substr(prev)).empty()) ++n;
  return n;
}

int64_t refGraphemes(std::string_view t) {
  std::vector<char32_t> cps;
  // Decodes to code points first, so the cluster rules below can look ahead by index. A byte that
  // is not valid UTF-8 becomes one entry of its own: "\xFF\xFE\xC3" gives three.
  for (size_t i = 0; i < t.size();) {
    size_t len = 1;
    cps.push_back(cli::DecodeRune(t, i, &len));
    i += len;
  }
  auto ri = [](char32_t r) { return r >= 0x1F1E6 && r <= 0x1F1FF; };
  // These code points join the character before them. The skin-tone modifiers need their own range
  // because Unicode classes them as symbols, not as marks.
  auto extend = [](char32_t r) {
    int c = utf8proc_category(static_cast<utf8proc_int32_t>(r));
    bool mark = c == UTF8PROC_CATEGORY_MN || c == UTF8PROC_CATEGORY_MC || c == UTF8PROC_CATEGORY_ME;
    return mark || (r >= 0x1F3FB && r <= 0x1F3FF);
  };
  int64_t n = 0;
  size_t i = 0;
  while (i < cps.size()) {
    ++n;
    if (ri(cps[i])) {
      // Regional indicators pair up from the left, so three in a row make a flag and a single, 2
      // characters. The continue skips the joining loop, and therefore a skin-tone modifier after
      // a flag starts a new character.
      i += (i + 1 < cps.size() && ri(cps[i + 1])) ? 2 : 1;
      continue;
    }
    ++i;
    while (i < cps.size()) {
      if (extend(cps[i])) {
        ++i;
      } else if (cps[i] == 0x200D && i + 1 < cps.size()) {
        // A joiner takes in the code point after it, whatever that is, even a space. A joiner with
        // nothing after it fails the condition above, ends this cluster and is counted alone on
        // the next round.
        i += 2;
      } else {
        break;
      }
    }
  }
  return n;
}

TEST(WordPatterns, AllCompile) {
  const WordPatterns& p = Patterns();
  // RE2 does not throw on a bad pattern but reports it through ok(), so a typing error in one
  // would otherwise show up as wrong counts in the tests below.
  for (const RE2* re :
       {&p.word, &p.noSpaceRun, &p.noSpaceWord, &p.sentenceEnd, &p.paragraphBreak, &p.letterOrDigit}) {
    EXPECT_TRUE(re->ok()) << re->pattern() << ": " << re->error();
  }
}

// The hand-written scanners must agree with the pattern searches on any mixture of scripts,
// punctuation, white space, emoji and broken UTF-8.
TEST(WordCount, ScannersAgreeWithPatternSearches) {
  // Some pieces are fragments that become valid by chance when joined: "\xE4\xB8" followed by
  // "\x80" is the character 一, and "\xC3" followed by "\x80" is À. Decoding is thus tested across
  // piece borders as well as within them.
  const std::vector<std::string> pieces = {
      "a",
      "Zz",
      "word",
      "9",
      "42",
      " ",
      "  ",
      "\n",
      "\n\n",
      " \t\n",
      "\n \xE3\x80\x80\n",
      "\t",
      "'",
      "’",
      "-",
      "--",
      ".",
      "!",
      "?",
      "…",
      "...",
      "。",
      "！",
      "？",
      "。！",
      "!。",
      ",",
      "(",
      ")",
      "漢",
      "字",
      "ひらがな",
      "カタカナ",
      "ー",
      "々",
      "〆",
      "สวัสดี",
      "ครับ",
      "ລາວ",
      "ខ្មែរ",
      "မြန်မာ",
      "é",
      "e\xCC\x81",
      "Ωμέγα",
      "русский",
      "١٢٣",
      "½",
      "ǅ",
      "\xC2\xA0",
      "\xE3\x80\x80",
      "\xEF\xBB\xBF",
      "\xE2\x80\xA8",
      "\xE2\x80\x8B",
      "👍🏽",
      "👨‍👩‍👧",
      "🇫🇷",
      "🇫",
      "\xE2\x80\x8D",
      "\xCC\x81",
      "\xFF",
      "\xE4\xB8",
      "\xC3",
      "\x80",
      "3.14",
      "e.g.",
      "don't",
      "rock’n’roll",
      "well-known",
      "\r",
      "\r\n",
      "１２",
      "Ａ",
      "😀",
      "\xF0\x9F\x8F\xBB",
  };
  // The fixed seed gives the same texts on every run with one standard library. The distributions
  // are not specified exactly, so another library may draw different ones.
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  // Length 0 is allowed, so the empty text is drawn too.
  std::uniform_int_distribution<int> length(0, 14);
  for (int round = 0; round < 4000; ++round) {
    std::string t;
    for (int k = length(rng); k > 0; --k) t += pieces[pick(rng)];
    SCOPED_TRACE(cli::Quote(t));
    // ASSERT ends the test at the first disagreement, and the trace above shows the quoted text
    // that caused it.
    ASSERT_EQ(CountWords(t), refWords(t));
    ASSERT_EQ(CountSentences(t), refSentences(t));
    ASSERT_EQ(CountParagraphs(t), refParagraphs(t));
    ASSERT_EQ(CountGraphemes(t), refGraphemes(t));
  }
}

// Long, mostly ASCII texts take the block-at-a-time paths: the counts must not change where a
// word, joiner, terminator, line feed or multi-byte character falls across a 64-byte boundary.
TEST(WordCount, BlockScannersAgreeOnLongText) {
  // The order matters: the first 20 entries must stay plain ASCII, because the ascii distribution
  // below picks from indices 0 to 19. A new ASCII piece put among them means raising that bound.
  const std::vector<std::string> pieces = {
      "a",
      "word",
      "Zz9",
      " ",
      "  ",
      "\n",
      "\n\n",
      "\t",
      "'",
      "-",
      ".",
      "!",
      "?",
      "don't",
      "well-known",
      "e.g.",
      "3.14",
      "   ",
      "0123456789abcdefghijklmnopqrstuvwxyz",
      "\f\v",
      "é",
      "…",
      "。",
      "漢字",
      "👍🏽",
      "\xC2\xA0",
      "\xFF",
      "’",
      "\r\n",
  };
  std::mt19937 rng(64);
  std::uniform_int_distribution<size_t> ascii(0, 19), any(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(20, 400), rare(0, 29);
  for (int round = 0; round < 1500; ++round) {
    std::string t;
    // One draw in 30 picks from the whole list, and 9 of its 29 entries lie beyond the ASCII
    // group, so about one piece in a hundred comes from there. That leaves long ASCII stretches
    // with a rare interruption at varying offsets.
    for (int k = length(rng); k > 0; --k) t += pieces[rare(rng) == 0 ? any(rng) : ascii(rng)];
    SCOPED_TRACE(cli::Quote(t));
    ASSERT_EQ(CountWords(t), refWords(t));
    ASSERT_EQ(CountSentences(t), refSentences(t));
    ASSERT_EQ(CountParagraphs(t), refParagraphs(t));
    ASSERT_EQ(CountGraphemes(t), refGraphemes(t));
    // White space is counted by code point, while characters are counted by cluster;
    // charactersNoSpaces is the difference between the two.
    int64_t white = 0;
    for (size_t i = 0; i < t.size();) {
      size_t len = 1;
      if (IsJSSpace(cli::DecodeRune(t, i, &len))) ++white;
      i += len;
    }
    // CountText changes carriage returns before it counts, but the reference here sees the raw
    // text, so this comparison is kept to texts without them.
    if (t.find('\r') == std::string::npos) {
      ASSERT_EQ(CountText(t).charactersNoSpaces, std::max<int64_t>(0, refGraphemes(t) - white));
    }
  }
}

TEST(WordCount, ArbitraryBytes) {
  std::mt19937 rng(5);
  // The distribution works on int because the standard does not define it for char; the cast below
  // then turns each value into a byte.
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 1000; ++round) {
    std::string t;
    for (int k = 0; k < 48; ++k) t += static_cast<char>(byte(rng));
    SCOPED_TRACE(cli::Quote(t));
    Counts c = CountText(t);
    // Every character takes up at least one byte, so the byte length is an upper bound even for
    // malformed input.
    EXPECT_LE(c.characters, static_cast<int64_t>(t.size()));
    EXPECT_GE(c.charactersNoSpaces, 0);
    // The raw text can serve as reference although CountText changes carriage returns: white space
    // is replaced by white space, or dropped next to a line feed, which moves no word or sentence
    // border.
    ASSERT_EQ(c.words, refWords(t));
    ASSERT_EQ(c.sentences, refSentences(t));
  }
}

// An apostrophe or a single hyphen joins two parts when it stands between them: "don't" is 1, but
// "a--b" is 2 and "end-" is 1. A full stop never joins, so "3.14" is 2. Han and kana count one
// word per character, the long mark in "カタカナー" included, while an unbroken Thai stretch is one
// word.
TEST(WordCount, Words) {
  struct Case {
    // Some literals are split in two, as in "ab\xFF" "cd", because a hex escape runs on as long as
    // hex digits follow and would take in the c and d.
    const char* text;
    int64_t words;
  } cases[] = {
      {"", 0},
      {"Hello world", 2},
      {"漢字", 2},
      {"สวัสดีครับ", 1},
      {"สวัสดีครับ ผมชื่อสมชาย", 2},
      {"私は東京に住んでいます。", 11},
      {"カタカナー", 5},
      {"abc漢def", 3},
      {"don't", 1},
      {"rock’n’roll", 1},
      {"well-known", 1},
      {"3.14", 2},
      {"e.g.", 2},
      {"a--b", 2},
      {"end-", 1},
      {"'quoted'", 1},
      {"😀", 0},
      {"👍🏽 ok", 1},
      {"naïve café", 2},
      {"cafe\xCC\x81", 1},
      {"Привет, мир", 2},
      {"ab\xFF"
       "cd",
       2},
      {"\xFF\xFE", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountWords(c.text), c.words) << cli::Quote(c.text);
  }
}

TEST(WordCount, Sentences) {
  struct Case {
    const char* text;
    int64_t sentences;
  } cases[] = {
      {"", 0},
      {" \n\t ", 0},
      {"Hello world", 1},
      {"Dr. Smith left. He won't return…", 3},
      {"Version 3.14 is out", 1},
      {"Hi!!! Bye?!", 2},
      {"你好。世界。", 2},
      {"你好。世界", 2},
      {"See file.txt now", 1},
      {"...", 0},
      {"... and then", 1},
      {"Done.", 1},
      {"Done. ", 1},
      {"Wait…what", 1},
      {"One. Two", 2},
      {"One.\nTwo.", 2},
      {"One.\xC2\xA0Two.", 2},
      {"!!! ???", 1},
      {"Stop. 😀", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountSentences(c.text), c.sentences) << cli::Quote(c.text);
  }
}

// A break needs a line that is empty or all white space, the ideographic space included; "a\n x
// \nb" has text on its middle line and stays one paragraph. Any number of blank lines makes one
// break, and malformed bytes count as content.
TEST(WordCount, Paragraphs) {
  struct Case {
    const char* text;
    int64_t paragraphs;
  } cases[] = {
      {"", 0},
      {"\n\n\n", 0},
      {"a\n\nb\n \t\nc", 3},
      {"a\nb", 1},
      {"a\n\n\n\n\nb", 2},
      {"\n\na\n\n", 1},
      {"a\n\xE3\x80\x80\nb", 2},
      {"a\n x \nb", 1},
      {"\xFF\n\n\xFE", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountParagraphs(c.text), c.paragraphs) << cli::Quote(c.text);
  }
}

// The expected values follow the counter's own rules, not Unicode's full cluster rules. There a
// joiner always stays with the character before it, so "a" plus a final joiner would be 1 and not
// 2.
TEST(WordCount, Graphemes) {
  struct Case {
    const char* what;
    std::string text;
    int64_t characters;
  } cases[] = {
      {"family joined with zero width joiners", "👨‍👩‍👧‍👦", 1},
      {"flag of two regional indicators", "🇯🇵", 1},
      {"two flags", "🇯🇵🇫🇷", 2},
      {"three regional indicators", "🇯🇵🇫", 2},
      {"skin-tone modifier", "👍🏽", 1},
      {"combining acute", "e\xCC\x81", 1},
      {"several combining marks", "a\xCC\x81\xCC\xA3", 1},
      {"Thai with vowel marks", "ที่", 1},
      {"lone joiner at the end", "a\xE2\x80\x8D", 2},
      {"joiner takes in a space", "a\xE2\x80\x8D b", 2},
      {"mark at the start",
       "\xCC\x81"
       "a",
       2},
      {"modifier after a flag stands alone", "🇯🇵🏽", 2},
      {"invalid bytes one each", "\xFF\xFE\xC3", 3},
      {"truncated sequence",
       "\xE4\xB8"
       "a",
       3},
      {"CJK", "漢字かな", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountGraphemes(c.text), c.characters) << c.what;
  }
}

// Line ends are evened out before anything is counted: "a b\r\n\r\nc" becomes "a b\n\nc", which is
// 6 characters, 3 of them white space, in 2 paragraphs.
TEST(WordCount, CountText) {
  struct Case {
    const char* what;
    std::string text;
    int64_t words, characters, noSpaces, sentences, paragraphs;
  } cases[] = {
      {"empty", "", 0, 0, 0, 0, 0},
      {"hello world", "Hello world", 2, 11, 10, 1, 1},
      {"CR LF counts as one character", "a b\r\n\r\nc", 3, 6, 3, 1, 2},
      {"lone CR is a line feed", "a\r\rb", 2, 4, 2, 1, 2},
      {"CR LF the same as LF", "One.\r\nTwo.", 2, 9, 8, 2, 1},
      {"Chinese", "你好。世界。", 4, 6, 6, 2, 1},
      {"Japanese", "私は学生です。\n\n東京に住んでいます。", 15, 19, 17, 2, 2},
      {"Thai", "สวัสดีครับ ผมชื่อสมชาย", 2, 17, 16, 1, 1},
      {"emoji", "Nice 👍🏽 👨‍👩‍👧 🇫🇷!", 1, 11, 8, 1, 1},
      {"ideographic space and no-break space",
       "a\xE3\x80\x80"
       "b\xC2\xA0"
       "c",
       3, 5, 3, 1, 1},
      {"invalid UTF-8",
       "ab\xFF"
       "cd \xFE",
       2, 7, 6, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Counts got = CountText(c.text);
    EXPECT_EQ(got.words, c.words);
    EXPECT_EQ(got.characters, c.characters);
    EXPECT_EQ(got.charactersNoSpaces, c.noSpaces);
    EXPECT_EQ(got.sentences, c.sentences);
    EXPECT_EQ(got.paragraphs, c.paragraphs);
  }
  Counts empty = CountText("");
  EXPECT_EQ(empty.readingTime, "0s");
  EXPECT_EQ(empty.speakingTime, "0s");
}

// The plain difference would be 1 - 2 = -1, so the result has to be held at 0.
TEST(WordCount, CharactersWithoutSpacesNeverNegative) {
  // Joiners pull the spaces into one cluster: 1 character, 2 spaces.
  EXPECT_EQ(CountText("a\xE2\x80\x8D \xE2\x80\x8D ").charactersNoSpaces, 0);
}

// The values fit 238 words a minute for reading and 140 for speaking, rounded to the nearest
// second: 2 words take 0.50 and 0.86 seconds, and both show as 1s. Minutes do not roll over into
// hours, so 29750 words read in "125m 00s".
TEST(WordCount, Times) {
  struct Case {
    int64_t words;
    int64_t reading;
    const char* readingText;
    int64_t speaking;
    const char* speakingText;
  } cases[] = {
      {0, 0, "0s", 0, "0s"},
      {2, 1, "1s", 1, "1s"},
      {119, 30, "30s", 51, "51s"},
      {238, 60, "1m 00s", 102, "1m 42s"},
      {2380, 600, "10m 00s", 1020, "17m 00s"},
      {29750, 7500, "125m 00s", 12750, "212m 30s"},
  };
  for (const auto& c : cases) {
    Counts got = NewCounts(c.words, 0, 0, 0, 0);
    EXPECT_EQ(got.readingSeconds, c.reading) << c.words;
    EXPECT_EQ(got.readingTime, c.readingText) << c.words;
    EXPECT_EQ(got.speakingSeconds, c.speaking) << c.words;
    EXPECT_EQ(got.speakingTime, c.speakingText) << c.words;
  }
  // The minute part appears from 60 seconds on, and the seconds are then padded to two digits.
  EXPECT_EQ(FormatTime(45), "45s");
  EXPECT_EQ(FormatTime(59), "59s");
  EXPECT_EQ(FormatTime(65), "1m 05s");
}

// Times must come from the summed words because rounded seconds do not add up: two texts of one
// word show 0s each, but two words together take 1s.
TEST(WordCount, SumTakesTimesFromTotalWords) {
  // The arguments are words, characters, characters without spaces, sentences and paragraphs. All
  // are plain integers, so a swap would compile; the distinct values here make it show, for
  // example 2 + 10 = 12 characters.
  Counts sum = SumCounts({NewCounts(1, 2, 3, 4, 5), NewCounts(118, 10, 20, 30, 40)});
  EXPECT_EQ(sum.words, 119);
  EXPECT_EQ(sum.characters, 12);
  EXPECT_EQ(sum.charactersNoSpaces, 23);
  EXPECT_EQ(sum.sentences, 34);
  EXPECT_EQ(sum.paragraphs, 45);
  EXPECT_EQ(sum.readingTime, "30s");
}

// "Hello world" as the table prints it.
const char* kHelloTable =
    "Words                    2\n"
    "Characters              11\n"
    "Characters (no spaces)  10\n"
    "Sentences                1\n"
    "Paragraphs               1\n"
    "Reading time            1s\n"
    "Speaking time           1s\n";

TEST(WordCounterCommand, StandardInputTable) {
  auto r = wc({}, "Hello world");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kHelloTable);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(wc({"-"}, "Hello world").out, kHelloTable);
}

// The widest value is "10m 00s" with 7 characters, and it sets the width of the right-aligned
// column. The 2380 pieces of "word " make 11900 characters, of which 2380 are spaces, leaving
// 9520.
TEST(WordCounterCommand, ValuesAlignToTheWidestValue) {
  std::string text;
  for (int i = 0; i < 2380; ++i) text += "word ";
  auto r = wc({}, text);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "Words                      2380\n"
            "Characters                11900\n"
            "Characters (no spaces)     9520\n"
            "Sentences                     1\n"
            "Paragraphs                    1\n"
            "Reading time            10m 00s\n"
            "Speaking time           17m 00s\n");
}

// A single input gives a bare object without a "file" key, even when it is named by a path.
TEST(WordCounterCommand, JSONForOneInput) {
  testing::TempDir dir;
  std::string path = dir.Write("a.txt", "Hello world");
  auto r = wc({"--json", path});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "{\n"
            "  \"words\": 2,\n"
            "  \"characters\": 11,\n"
            "  \"characters_no_spaces\": 10,\n"
            "  \"sentences\": 1,\n"
            "  \"paragraphs\": 1,\n"
            "  \"reading_seconds\": 1,\n"
            "  \"speaking_seconds\": 1,\n"
            "  \"reading_time\": \"1s\",\n"
            "  \"speaking_time\": \"1s\"\n"
            "}\n");
}

TEST(WordCounterCommand, SeveralFilesWithTotal) {
  testing::TempDir dir;
  std::string a = dir.Write("a.txt", "Hello world");
  std::string b = dir.Write("b.txt", "One.");
  auto r = wc({a, b});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  // With several inputs each table gets its path as a heading and a blank line separates the
  // blocks. Column width is worked out per block: the "One." table is padded to two places because
  // of "0s".
  EXPECT_EQ(r.out, a + "\n" + kHelloTable + "\n" + b + "\n" +
                       "Words                    1\n"
                       "Characters               4\n"
                       "Characters (no spaces)   4\n"
                       "Sentences                1\n"
                       "Paragraphs               1\n"
                       "Reading time            0s\n"
                       "Speaking time           0s\n"
                       "\nTotal\n"
                       "Words                    3\n"
                       "Characters              15\n"
                       "Characters (no spaces)  14\n"
                       "Sentences                2\n"
                       "Paragraphs               2\n"
                       "Reading time            1s\n"
                       "Speaking time           1s\n");
}

TEST(WordCounterCommand, MissingSecondFile) {
  testing::TempDir dir;
  std::string a = dir.Write("a.txt", "Hello world");
  std::string missing = dir / "missing.txt";
  auto r = wc({a, missing});
  EXPECT_EQ(r.code, 1);
  // The missing file does not stop the run: the readable one is still counted. Total follows
  // because two inputs were named, even though just one contributes to it.
  EXPECT_EQ(r.out, a + "\n" + kHelloTable + "\nTotal\n" + kHelloTable);
  EXPECT_EQ(r.err, "brindle: " + missing + ": no such file or directory\n");
}

// If no input can be read, neither tables nor a Total of zeros are printed. Each failure gets its
// own line, in the order of the arguments.
TEST(WordCounterCommand, NothingReadable) {
  testing::TempDir dir;
  auto r = wc({dir / "x", dir / "y"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "brindle: " + (dir / "x") + ": no such file or directory\nbrindle: " + (dir / "y") +
                       ": no such file or directory\n");
}

TEST(WordCounterCommand, SingleMissingFileIsTheCommandsError) {
  testing::TempDir dir;
  auto r = wc({dir / "x"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "brindle: " + (dir / "x") + ": no such file or directory\n");
}

TEST(WordCounterCommand, FolderAmongFilesIsReported) {
  testing::TempDir dir;
  std::string a = dir.Write("a.txt", "Hello world");
  // Writing a file below it is what creates the folder "sub"; the file itself is never used.
  dir.Write("sub/x", "");
  auto r = wc({"--json", dir / "sub", a});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("brindle: " + (dir / "sub") + ": "), std::string::npos) << r.err;
  // The path is compared as it stands, so it must not hold a character that JSON escapes, such as
  // a quote or a backslash.
  EXPECT_NE(r.out.find("\"file\": \"" + a + "\""), std::string::npos) << r.out;
}

// Several inputs give a list in argument order, with standard input named "-". Unlike the table
// form, the list has no total.
TEST(WordCounterCommand, JSONListForSeveralInputs) {
  testing::TempDir dir;
  std::string a = dir.Write("a.txt", "Hello world");
  auto r = wc({"--json", a, "-"}, "你好。");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "[\n"
            "  {\n"
            "    \"file\": \"" +
                a +
                "\",\n"
                "    \"words\": 2,\n"
                "    \"characters\": 11,\n"
                "    \"characters_no_spaces\": 10,\n"
                "    \"sentences\": 1,\n"
                "    \"paragraphs\": 1,\n"
                "    \"reading_seconds\": 1,\n"
                "    \"speaking_seconds\": 1,\n"
                "    \"reading_time\": \"1s\",\n"
                "    \"speaking_time\": \"1s\"\n"
                "  },\n"
                "  {\n"
                "    \"file\": \"-\",\n"
                "    \"words\": 2,\n"
                "    \"characters\": 3,\n"
                "    \"characters_no_spaces\": 3,\n"
                "    \"sentences\": 1,\n"
                "    \"paragraphs\": 1,\n"
                "    \"reading_seconds\": 1,\n"
                "    \"speaking_seconds\": 1,\n"
                "    \"reading_time\": \"1s\",\n"
                "    \"speaking_time\": \"1s\"\n"
                "  }\n"
                "]\n");
}

TEST(WordCounterCommand, WildcardsExpand) {
  testing::TempDir dir;
  dir.Write("a.txt", "one");
  dir.Write("b.txt", "two three");
  // No shell is involved here, so the pattern reaches the command as written and the command has
  // to expand it itself.
  auto r = wc({"--json", dir / "*.txt"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("a.txt"), std::string::npos);
  EXPECT_NE(r.out.find("b.txt"), std::string::npos);
}

}  // namespace
}  // namespace brindle::text
