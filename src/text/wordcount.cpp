#include "text/wordcount.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include <utf8proc.h>

#include "cli/format.h"
#include "cli/run.h"
#include "cli/strings.h"
#include "cli/terminal_text.h"
#include "text/byte_masks.h"
#include "text/commands.h"
#include "text/readable_text.h"

namespace brindle::text {

namespace {

constexpr char32_t kZWJ = 0x200D;

// Per-code-point class bits. kKnown marks a computed entry of the lazy table.
enum : uint8_t {
  kKnown = 1,
  kWord = 2,            // letter, mark or number: inside a word
  kRun = 4,             // a character of a script written without spaces
  kOwnWord = 8,         // inside such a run, a character that is a word by itself (Han, kana)
  kMark = 16,           // general category M
  kLetterOrDigit = 32,  // general category L or N
};

constexpr std::array<uint8_t, 128> kAsciiClass = [] {
  std::array<uint8_t, 128> t{};
  for (int c = 0; c < 128; ++c) {
    uint8_t v = kKnown;
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) v |= kWord | kLetterOrDigit;
    t[c] = v;
  }
  return t;
}();

uint8_t computeClass(char32_t c) {
  const WordPatterns& p = Patterns();
  std::string s;
  cli::AppendRune(s, c);
  uint8_t v = kKnown;
  if (RE2::FullMatch(s, p.word)) v |= kWord;
  if (RE2::FullMatch(s, p.letterOrDigit)) v |= kLetterOrDigit;
  if (RE2::FullMatch(s, p.noSpaceRun)) {
    v |= kRun;
    // The no-space-word pattern takes a character of its own alone, and a doubled character of
    // any other kind whole.
    std::string twice = s + s;
    re2::StringPiece m;
    if (p.noSpaceWord.Match(twice, 0, twice.size(), RE2::ANCHOR_START, &m, 1) && m.size() == s.size()) {
      v |= kOwnWord;
    }
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
      v |= kMark;
      break;
    default:
      break;
  }
  return v;
}

// The class of any code point, computed from the patterns once per code point and then kept for
// the life of the process (a pure function of the code point, so sharing it is harmless).
uint8_t classOf(char32_t c) {
  if (c < 0x80) return kAsciiClass[c];
  static std::atomic<uint8_t> table[0x110000];
  if (c >= 0x110000) c = 0xFFFD;
  uint8_t v = table[c].load(std::memory_order_relaxed);
  if (v == 0) {
    v = computeClass(c);
    table[c].store(v, std::memory_order_relaxed);
  }
  return v;
}

constexpr bool isAsciiSpace(unsigned char b) { return (b >= 0x09 && b <= 0x0D) || b == ' '; }

constexpr std::array<uint8_t, 128> kAsciiSpace = [] {
  std::array<uint8_t, 128> t{};
  for (int c = 0; c < 128; ++c) t[c] = isAsciiSpace(static_cast<unsigned char>(c)) ? 1 : 0;
  return t;
}();

bool isRegionalIndicator(char32_t r) { return r >= 0x1F1E6 && r <= 0x1F1FF; }
bool isEmojiModifier(char32_t r) { return r >= 0x1F3FB && r <= 0x1F3FF; }

// Decodes the code point at s[i]; an invalid byte is U+FFFD of length 1.
inline char32_t decodeAt(std::string_view s, size_t i, size_t* len) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    *len = 1;
    return b;
  }
  return cli::DecodeRune(s, i, len);
}

// Word states: outside a word, inside one, just after a joiner that follows a word character.
enum : uint8_t { kOut, kIn, kJoin };

bool isWideSentenceMark(char32_t r) { return r == 0x3002 || r == 0xFF01 || r == 0xFF1F; }

// The first bytes a terminator can start with.
constexpr std::array<bool, 256> kTerminatorLead = [] {
  std::array<bool, 256> t{};
  for (unsigned char b : {'.', '!', '?', '\xE2', '\xE3', '\xEF'}) t[b] = true;
  return t;
}();

// The terminator (one of . ! ? … 。！？) that starts at s[i], as its byte length, or 0.
size_t terminatorAt(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b == '.' || b == '!' || b == '?') return 1;
  if (!kTerminatorLead[b]) return 0;
  if (s.size() - i < 3) return 0;
  std::string_view three = s.substr(i, 3);
  if (three == "…" || three == "。" || three == "！" || three == "？") return 3;
  return 0;
}

// Whether any code point of t is a letter or a number.
bool hasLetterOrDigit(std::string_view t) {
  const size_t n = t.size();
  for (size_t i = 0; i < n;) {
    auto b = static_cast<unsigned char>(t[i]);
    if (b < 0x80) {
      if (kAsciiClass[b] & kLetterOrDigit) return true;
      ++i;
      continue;
    }
    size_t len = 1;
    char32_t r = cli::DecodeRune(t, i, &len);
    if (classOf(r) & kLetterOrDigit) return true;
    i += len;
  }
  return false;
}

}  // namespace

const WordPatterns& Patterns() {
  static const WordPatterns patterns;
  return patterns;
}

bool IsJSSpace(char32_t r) {
  if (r < 0x80) return (r >= 0x09 && r <= 0x0D) || r == ' ';
  switch (r) {
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimJSSpace(std::string_view s) { return cli::TrimRunes(s, IsJSSpace); }

void TextCounter::Add(std::string_view bytes) {
  utf8_.Feed(bytes, [this](std::string_view piece) { addWhole(piece); });
}

void TextCounter::addWhole(std::string_view piece) {
  if (piece.empty()) return;
  if (!lineEnds_) return countPiece(piece);
  // CR LF becomes LF, then every remaining CR becomes LF; a CR at the end of one piece and an LF
  // at the start of the next are one line end.
  if (afterCR_ && piece[0] == '\n') piece.remove_prefix(1);
  afterCR_ = false;
  if (piece.empty()) return;
  if (std::memchr(piece.data(), '\r', piece.size()) != nullptr) {
    normalized_.clear();
    size_t i = 0;
    while (i < piece.size()) {
      const void* hit = std::memchr(piece.data() + i, '\r', piece.size() - i);
      size_t cr = hit ? static_cast<size_t>(static_cast<const char*>(hit) - piece.data()) : piece.size();
      normalized_.append(piece.data() + i, cr - i);
      if (cr == piece.size()) break;
      normalized_ += '\n';
      i = cr + 1;
      if (i < piece.size() && piece[i] == '\n') ++i;
    }
    afterCR_ = piece.back() == '\r';
    countPiece(normalized_);
    return;
  }
  countPiece(piece);
}

void TextCounter::countPiece(std::string_view t) {
  charactersIn(t);
  wordsIn(t);
  sentencesIn(t);
  paragraphsIn(t);
  offset_ += t.size();
}

// Characters (simplified grapheme clusters) and white-space code points.
void TextCounter::charactersIn(std::string_view t) {
  int64_t count = clusters_, spaces = spaces_;
  bool open = open_, joinPending = joinPending_, flagHalf = flagHalf_;
  const size_t n = t.size();
  size_t i = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(t.data());
  while (i < n) {
    if (bytes[i] < 0x80) {
      // Every ASCII character is a cluster of its own, except one joined by a pending joiner.
      size_t k = i;
      int64_t stretchSpaces = 0;
      while (k + kMaskBlock <= n) {
        uint64_t high = BlockMask<ByteKind::kNonAscii>(bytes + k);
        uint64_t ascii = BitsBelowFirst(high);
        stretchSpaces += std::popcount(BlockMask<ByteKind::kAsciiSpace>(bytes + k) & ascii);
        if (high != 0) {
          k += static_cast<size_t>(std::countr_zero(high));
          break;
        }
        k += kMaskBlock;
      }
      while (k < n && bytes[k] < 0x80) stretchSpaces += kAsciiSpace[bytes[k++]];
      count += static_cast<int64_t>(k - i) - (joinPending ? 1 : 0);
      spaces += stretchSpaces;
      joinPending = false;
      open = true;
      flagHalf = false;
      i = k;
      continue;
    }
    size_t len = 1;
    char32_t r = cli::DecodeRune(t, i, &len);
    i += len;
    if (IsJSSpace(r)) ++spaces;
    if (joinPending) {
      joinPending = false;
      open = true;
      continue;
    }
    if (flagHalf && isRegionalIndicator(r)) {
      flagHalf = false;
      continue;
    }
    if (open && (isEmojiModifier(r) || (classOf(r) & kMark))) continue;
    if (open && r == kZWJ) {
      joinPending = true;
      continue;
    }
    ++count;
    flagHalf = isRegionalIndicator(r);
    open = !flagHalf;
  }
  clusters_ = count;
  spaces_ = spaces;
  open_ = open;
  joinPending_ = joinPending;
  flagHalf_ = flagHalf;
}

void TextCounter::wordsIn(std::string_view t) {
  // Outside runs of space-less scripts, a word is a maximal run of word characters in which one
  // joiner (' ’ -) may stand between two word characters. Inside such a run, every Han or kana
  // character is a word, and so is every unbroken stretch of the other scripts (Thai and so on).
  // ASCII kinds: 0 other, 1 letter or digit, 2 joiner; next state by state and kind.
  static constexpr uint8_t kNext[3][3] = {{kOut, kIn, kOut}, {kOut, kIn, kJoin}, {kOut, kIn, kOut}};
  static constexpr std::array<uint8_t, 128> kKind = [] {
    std::array<uint8_t, 128> k{};
    for (int c = 0; c < 128; ++c) k[c] = (kAsciiClass[c] & kWord) ? 1 : 0;
    k['\''] = 2;
    k['-'] = 2;
    return k;
  }();
  uint8_t state = wordState_;
  bool inRun = inRun_;
  bool otherStretch = otherStretch_;  // inside a run, the previous character was of the other scripts
  int64_t words = words_;
  const auto* bytes = reinterpret_cast<const unsigned char*>(t.data());
  const size_t n = t.size();
  size_t i = 0;
  while (i < n) {
    if (bytes[i] < 0x80) {
      inRun = false;
      uint8_t st = state;
      size_t k = i;
      // Whole ASCII blocks at once. A word starts at a letter or digit unless the byte before is
      // one too, or is a joiner that itself follows one (the state before each byte depends only
      // on the two bytes before it).
      while (k + kMaskBlock <= n && BlockMask<ByteKind::kNonAscii>(bytes + k) == 0) {
        uint64_t word = BlockMask<ByteKind::kLetterOrDigit>(bytes + k);
        uint64_t joiner = BlockMask<ByteKind::kWordJoiner>(bytes + k);
        uint64_t wordBefore = (word << 1) | (st == kIn ? 1 : 0);
        uint64_t joining = joiner & wordBefore;  // the bytes that leave the state at kJoin
        uint64_t joiningBefore = (joining << 1) | (st == kJoin ? 1 : 0);
        words += std::popcount(word & ~wordBefore & ~joiningBefore);
        st = (word >> 63) ? kIn : (joining >> 63) ? kJoin : kOut;
        k += kMaskBlock;
      }
      for (; k < n && bytes[k] < 0x80; ++k) {
        uint8_t kind = kKind[bytes[k]];
        words += (st == kOut) & (kind == 1);
        st = kNext[st][kind];
      }
      state = st;
      i = k;
      continue;
    }
    size_t len = 1;
    char32_t r = cli::DecodeRune(t, i, &len);
    uint8_t cls = classOf(r);
    i += len;
    if (cls & kRun) {
      if (!inRun) {
        inRun = true;
        otherStretch = false;
        state = kOut;
      }
      if (cls & kOwnWord) {
        ++words;
        otherStretch = false;
      } else if (!otherStretch) {
        ++words;
        otherStretch = true;
      }
      continue;
    }
    inRun = false;
    if (cls & kWord) {
      if (state == kOut) ++words;
      state = kIn;
    } else if (state == kIn && r == 0x2019) {
      state = kJoin;
    } else {
      state = kOut;
    }
  }
  wordState_ = state;
  inRun_ = inRun;
  otherStretch_ = otherStretch;
  words_ = words;
}

// A sentence-end match (a run of . ! ? …, or a run of 。！？; the two kinds never share a run)
// counts unless it starts the text, when it is of the wide kind, reaches the end of the text or
// is followed by white space. A run may continue from one piece into the next.
void TextCounter::sentencesIn(std::string_view t) {
  const size_t n = t.size();
  size_t i = 0;
  size_t lastEnd = std::string_view::npos;  // just after the last terminator of this piece
  const auto* bytes = reinterpret_cast<const unsigned char*>(t.data());
  auto extendRun = [&] {
    while (i < n) {
      size_t l = terminatorAt(t, i);
      if (l == 0) break;
      char32_t r = decodeAt(t, i, &l);
      if (isWideSentenceMark(r) != runWide_) break;
      i += l;
    }
    lastEnd = i;
    if (i == n) return;  // the run may go on in the next piece
    runOpen_ = false;
    if (runAtStart_) return;
    size_t l = 1;
    if (runWide_ || IsJSSpace(decodeAt(t, i, &l))) ++sentences_;
  };
  if (runOpen_) extendRun();
  while (i < n) {
    while (i + kMaskBlock <= n) {
      uint64_t lead = BlockMask<ByteKind::kTerminatorLead>(bytes + i);
      if (lead != 0) {
        i += static_cast<size_t>(std::countr_zero(lead));
        break;
      }
      i += kMaskBlock;
    }
    while (i < n && !kTerminatorLead[bytes[i]]) ++i;
    if (i == n) break;
    size_t len = terminatorAt(t, i);
    if (len == 0) {
      ++i;
      continue;
    }
    runOpen_ = true;
    runAtStart_ = offset_ + i == 0;
    runWide_ = isWideSentenceMark(decodeAt(t, i, &len));
    i += len;
    extendRun();
  }
  // The last sentence needs no terminator: remember whether letters or digits follow the last one.
  if (lastEnd != std::string_view::npos) {
    tailHasLetter_ = hasLetterOrDigit(t.substr(lastEnd));
  } else if (!tailHasLetter_) {
    tailHasLetter_ = hasLetterOrDigit(t);
  }
}

// Paragraphs are separated by a line feed, white space and another line feed (taking in as many
// blank lines as follow); only pieces with something other than white space count.
void TextCounter::paragraphsIn(std::string_view t) {
  bool content = content_, afterFeed = afterFeed_;
  int64_t paragraphs = paragraphs_;
  const size_t n = t.size();
  size_t i = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(t.data());
  while (i < n) {
    // Through ASCII up to the next line feed a block at a time: only "anything but space" counts.
    if (i + kMaskBlock <= n) {
      uint64_t stop = BlockMask<ByteKind::kNonAscii>(bytes + i) | BlockMask<ByteKind::kLineFeed>(bytes + i);
      uint64_t plain = BitsBelowFirst(stop);
      if (~BlockMask<ByteKind::kAsciiSpace>(bytes + i) & plain) {
        content = true;
        afterFeed = false;
      }
      size_t skip = stop == 0 ? kMaskBlock : static_cast<size_t>(std::countr_zero(stop));
      i += skip;
      if (skip != 0) continue;
    }
    auto b = bytes[i];
    if (b == '\n') {
      // A second line feed with only white space since the first ends a paragraph.
      if (afterFeed) {
        if (content) ++paragraphs;
        content = false;
      }
      afterFeed = true;
      ++i;
      continue;
    }
    if (b < 0x80) {
      if (!isAsciiSpace(b)) {
        content = true;
        afterFeed = false;
      }
      ++i;
      continue;
    }
    size_t len = 1;
    char32_t r = cli::DecodeRune(t, i, &len);
    if ((r == 0xFFFD && len == 1) || !IsJSSpace(r)) {
      content = true;
      afterFeed = false;
    }
    i += len;
  }
  content_ = content;
  afterFeed_ = afterFeed;
  paragraphs_ = paragraphs;
}

Counts TextCounter::Finish() {
  utf8_.Finish([this](std::string_view piece) { addWhole(piece); });
  int64_t clusters = clusters_ + (joinPending_ ? 1 : 0);  // a joiner at the very end stands alone
  int64_t sentences = sentences_;
  if (runOpen_ && !runAtStart_) ++sentences;  // a run that reaches the end of the text
  if (tailHasLetter_) ++sentences;
  int64_t paragraphs = paragraphs_ + (content_ ? 1 : 0);
  // A joiner can pull white space into a cluster; never report fewer than zero.
  int64_t noSpaces = std::max<int64_t>(0, clusters - spaces_);
  Counts c = NewCounts(words_, clusters, noSpaces, sentences, paragraphs);
  *this = TextCounter(lineEnds_);
  return c;
}

Counts CountText(std::string_view bytes) {
  TextCounter counter;
  counter.Add(bytes);
  return counter.Finish();
}

namespace {

Counts countLF(std::string_view text) {
  TextCounter counter(false);
  counter.Add(text);
  return counter.Finish();
}

}  // namespace

int64_t CountWords(std::string_view text) { return countLF(text).words; }
int64_t CountSentences(std::string_view text) { return countLF(text).sentences; }
int64_t CountParagraphs(std::string_view text) { return countLF(text).paragraphs; }
int64_t CountGraphemes(std::string_view text) { return countLF(text).characters; }

std::string FormatTime(int64_t seconds) {
  if (seconds < 60) return cli::Format("%llds", static_cast<long long>(seconds));
  return cli::Format("%lldm %02llds", static_cast<long long>(seconds / 60),
                     static_cast<long long>(seconds % 60));
}

Counts NewCounts(int64_t words, int64_t characters, int64_t charactersNoSpaces, int64_t sentences,
                 int64_t paragraphs) {
  Counts c;
  c.words = words;
  c.characters = characters;
  c.charactersNoSpaces = charactersNoSpaces;
  c.sentences = sentences;
  c.paragraphs = paragraphs;
  c.readingSeconds =
      static_cast<int64_t>(std::round(static_cast<double>(words) / kReadingWordsPerMinute * 60));
  c.speakingSeconds =
      static_cast<int64_t>(std::round(static_cast<double>(words) / kSpeakingWordsPerMinute * 60));
  c.readingTime = FormatTime(c.readingSeconds);
  c.speakingTime = FormatTime(c.speakingSeconds);
  return c;
}

Counts SumCounts(const std::vector<Counts>& list) {
  int64_t words = 0, characters = 0, noSpaces = 0, sentences = 0, paragraphs = 0;
  for (const Counts& c : list) {
    words += c.words;
    characters += c.characters;
    noSpaces += c.charactersNoSpaces;
    sentences += c.sentences;
    paragraphs += c.paragraphs;
  }
  return NewCounts(words, characters, noSpaces, sentences, paragraphs);
}

namespace {

void setCounts(cli::JValue& obj, const Counts& c) {
  obj.Set("words", c.words)
      .Set("characters", c.characters)
      .Set("characters_no_spaces", c.charactersNoSpaces)
      .Set("sentences", c.sentences)
      .Set("paragraphs", c.paragraphs)
      .Set("reading_seconds", c.readingSeconds)
      .Set("speaking_seconds", c.speakingSeconds)
      .Set("reading_time", c.readingTime)
      .Set("speaking_time", c.speakingTime);
}

}  // namespace

cli::JValue CountsJSON(const Counts& c) {
  cli::JValue obj = cli::JValue::Object();
  setCounts(obj, c);
  return obj;
}

cli::JValue FileCountsJSON(const FileCounts& fc) {
  cli::JValue obj = cli::JValue::Object();
  obj.Set("file", fc.file);
  setCounts(obj, fc.counts);
  return obj;
}

std::string FormatCounts(const Counts& c) {
  const std::array<std::pair<const char*, std::string>, 7> rows = {{
      {"Words", std::to_string(c.words)},
      {"Characters", std::to_string(c.characters)},
      {"Characters (no spaces)", std::to_string(c.charactersNoSpaces)},
      {"Sentences", std::to_string(c.sentences)},
      {"Paragraphs", std::to_string(c.paragraphs)},
      {"Reading time", c.readingTime},
      {"Speaking time", c.speakingTime},
  }};
  int labelWidth = 0, valueWidth = 0;
  for (const auto& [label, value] : rows) {
    labelWidth = std::max(labelWidth, static_cast<int>(std::strlen(label)));
    valueWidth = std::max(valueWidth, static_cast<int>(value.size()));
  }
  std::string out;
  for (const auto& [label, value] : rows) {
    out += cli::Format("%-*s  %*s\n", labelWidth, label, valueWidth, value.c_str());
  }
  return out;
}

namespace {

// The counts of one input's text, read a block at a time.
cli::Result<Counts> countInput(cli::Ctx& ctx, const std::string& name) {
  TextCounter counter;
  auto st = ReadableText(ctx, name, [&](std::string_view piece) -> cli::Status {
    counter.Add(piece);
    return {};
  });
  if (!st) return cli::Fail(st.error());
  return counter.Finish();
}

// The counts of each argument in turn ("-" is standard input); unreadable ones are warned about
// and set failed.
std::vector<FileCounts> countEach(cli::Ctx& ctx, const std::vector<std::string>& args, bool* failed) {
  std::vector<FileCounts> files;
  for (const std::string& arg : args) {
    auto counts = countInput(ctx, arg);
    if (!counts) {
      ctx.WarnPath(counts.error());
      *failed = true;
      continue;
    }
    files.push_back({arg, *counts});
  }
  return files;
}

// Each file's counts under its name, then the totals.
void printEachAndTotal(cli::Ctx& ctx, const std::vector<FileCounts>& files) {
  std::vector<Counts> all;
  all.reserve(files.size());
  for (size_t k = 0; k < files.size(); ++k) {
    if (k > 0) ctx.Println("");
    ctx.Println(cli::ShownName(files[k].file));
    ctx.Print(FormatCounts(files[k].counts));
    all.push_back(files[k].counts);
  }
  ctx.Println("");
  ctx.Println("Total");
  ctx.Print(FormatCounts(SumCounts(all)));
}

cli::Status countWords(cli::Ctx& ctx, const std::vector<std::string>& args, bool json) {
  if (args.size() <= 1) {
    auto counted = countInput(ctx, args.empty() ? "-" : args[0]);
    if (!counted) return cli::Fail(counted.error());
    const Counts& counts = *counted;
    if (json) return ctx.JSON(CountsJSON(counts));
    ctx.Print(FormatCounts(counts));
    return {};
  }
  bool failed = false;
  std::vector<FileCounts> files = countEach(ctx, args, &failed);
  if (files.empty()) return cli::Fail(cli::Error::Reported());
  if (json) {
    cli::JValue list = cli::JValue::Array();
    for (const FileCounts& fc : files) list.Push(FileCountsJSON(fc));
    if (auto st = ctx.JSON(list); !st) return st;
  } else {
    printEachAndTotal(ctx, files);
  }
  if (failed) return cli::Fail(cli::Error::Reported());
  return {};
}

}  // namespace

namespace {

constexpr std::string_view kExamples[] = {"brindle wc essay.txt", "cat notes.md | brindle wc",
                                          "brindle wc --json draft.md notes.md"};
// The JSON form, for hosts that offer typed results: one text's counts, or each file's.
#define BRINDLE_WC_COUNTS                                                        \
  R"("properties":{"words":{"type":"integer"},"characters":{"type":"integer"},)" \
  R"("characters_no_spaces":{"type":"integer"},"sentences":{"type":"integer"},)" \
  R"("paragraphs":{"type":"integer"},"reading_seconds":{"type":"integer"},)"     \
  R"("speaking_seconds":{"type":"integer"},"reading_time":{"type":"string"},)"   \
  R"("speaking_time":{"type":"string"})"
constexpr std::string_view kResultSchema =
    R"({"anyOf":[{"type":"object",)" BRINDLE_WC_COUNTS R"(},"required":["words","characters"]},)"
    R"({"type":"array","items":{"type":"object",)" BRINDLE_WC_COUNTS R"(,"file":{"type":"string"}},)"
    R"("required":["file","words","characters"]}}]})";
#undef BRINDLE_WC_COUNTS
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "files",
     .kind = cli::ArgKind::kFile,
     .multi = true,
     .required = true,
     .desc = "the files to count; or give the text itself in text"},
};

}  // namespace

constinit const cli::Command kWordCounter = {
    .name = "word-counter",
    .alias = "wc",
    .group = cli::Group::kTextData,
    .summary = "Count words, characters, sentences and reading time",
    .usage = "[flags] [file...]",
    .examples = kExamples,
    .details =
        "Counts the text of Word (.docx), PowerPoint (.pptx), Excel (.xlsx, its text cells),\n"
        "OpenDocument (.odt, .ods, .odp) and EPUB files too, and UTF-16 text with a byte-order\n"
        "mark. Other files that are not text (PDF, pictures, NUL bytes) are refused.\n",
    .glob = true,
    .setup = [](cli::Flags& flags) -> cli::RunFunc {
      bool* json = flags.JSON();
      return [json](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        return countWords(ctx, args, *json);
      };
    },
    .tool = {.readOnly = true,
             .idempotent = true,
             .args = kToolArgs,
             .takesText = true,
             .result = {.schema = kResultSchema, .member = "counts"}},
};

}  // namespace brindle::text
