// JSON reader and writer that keep the source text (see json.h).
#include "data/json.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "cli/format.h"
#include "cli/strings.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace brindle::data {

namespace {

// ---------------------------------------------------------------------------------------------
// Byte classes

// Bytes a string scan can skip without a closer look: everything but '"', '\\' and controls.
struct StringTable {
  // Indexed by unsigned byte value. Bytes from 0x80 up count as plain, so the parser lets UTF-8
  // sequences through a string without checking that they are well formed.
  bool plain[256];
  constexpr StringTable() : plain() {
    for (int i = 0; i < 256; ++i) plain[i] = i >= 0x20 && i != '"' && i != '\\';
  }
};
constexpr StringTable kString;

inline bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a byte that isHex accepted. The order of the tests relies on ASCII placing digits before
// capitals and capitals before small letters: 'F' fails the first two and gives 15.
inline int hexValue(unsigned char c) {
  if (c <= '9') return c - '0';
  if (c >= 'a') return c - 'a' + 10;
  return c - 'A' + 10;
}

// ---------------------------------------------------------------------------------------------
// Errors

// The error at byte position pos of src, with the line, the column and the excerpt; src's first
// line is numbered firstLine.
JsonError errAt(std::string_view src, size_t pos, std::string msg, int64_t firstLine = 1) {
  if (pos > src.size()) pos = src.size();
  JsonError e;
  e.msg = std::move(msg);
  e.pos = pos;

  int64_t line = firstLine;
  size_t lineStart = 0;
  for (const char* p = src.data(); p < src.data() + pos;) {
    const void* nl = std::memchr(p, '\n', static_cast<size_t>(src.data() + pos - p));
    if (!nl) break;
    ++line;
    p = static_cast<const char*>(nl) + 1;
    lineStart = static_cast<size_t>(p - src.data());
  }
  int64_t col = 1 + static_cast<int64_t>(cli::RuneCount(src.substr(lineStart, pos - lineStart)));
  e.line = line;
  e.col = col;

  // The source line holding pos, without its line feed and one trailing carriage return.
  size_t lineEnd = src.size();
  if (const void* nl = std::memchr(src.data() + pos, '\n', src.size() - pos)) {
    lineEnd = static_cast<size_t>(static_cast<const char*>(nl) - src.data());
  }
  if (lineEnd > lineStart && src[lineEnd - 1] == '\r') --lineEnd;
  std::string_view text = src.substr(lineStart, lineEnd - lineStart);
  int64_t k = static_cast<int64_t>(cli::RuneCount(text));
  int64_t c = std::min(col - 1, k);
  int64_t s = c > 60 ? c - 60 : 0;
  int64_t end = std::min(c + 60, k);

  std::string prefix = cli::Format("%3lld | ", static_cast<long long>(line));
  std::string excerpt = prefix;
  std::string caret(prefix.size(), ' ');
  if (s > 0) {
    excerpt += "\xE2\x80\xA6";  // …
    caret += ' ';
  }
  int64_t idx = 0;
  for (size_t i = 0; i < text.size() && idx < end; ++idx) {
    size_t len;
    char32_t r = cli::DecodeRune(text, i, &len);
    if (idx >= s) {
      if (r == 0xFFFD && len == 1) {
        excerpt += "\xEF\xBF\xBD";
      } else {
        excerpt.append(text.data() + i, len);
      }
      if (idx < c) caret += r == '\t' ? '\t' : ' ';
    }
    i += len;
  }
  caret += '^';

  e.text =
      cli::Format("invalid JSON at %lld:%lld: ", static_cast<long long>(line), static_cast<long long>(col));
  e.text += e.msg;
  e.text += '\n';
  e.text += excerpt;
  e.text += '\n';
  e.text += caret;
  return e;
}

// ---------------------------------------------------------------------------------------------
// The reader

enum class State : uint8_t { kOpened, kAfterComma, kAfterValue };

// One open container. The two offsets mark where its share of the parser's scratch vectors starts;
// in a validating parser those vectors stay empty and both offsets are 0.
struct Frame {
  uint8_t kind;  // '{' or '['
  State state;
  size_t vstart;  // building: where this container's values and names begin in the scratch
  size_t kstart;
};

}  // namespace

// Bump allocator for the members of a document's containers; freed all at once. Large blocks are
// aligned to 2 MiB and offered to the kernel as huge pages: a big document touches hundreds of
// megabytes of fresh memory, and page faults would otherwise cost more than the parsing.
class JsonArena {
 public:
  JsonArena() = default;
  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;
  // Releases the memory without running destructors, so the arena suits just those element types
  // that need none.
  ~JsonArena() {
    for (void* b : blocks_) std::free(b);
  }

  template <class T>
  T* Copy(const T* from, size_t n) {
    // Sizes are rounded up to a multiple of 8 (12 bytes take 16), which keeps cur_ aligned for the
    // next copy of either element type.
    size_t bytes = (n * sizeof(T) + 7) & ~size_t{7};
    // A request that does not fit starts a new block, and the tail of the old one is left unused.
    // Earlier copies stay where they are, so pointers to them remain valid.
    if (bytes > left_) grow(bytes);
    T* out = reinterpret_cast<T*>(cur_);
    std::uninitialized_copy(from, from + n, out);
    cur_ += bytes;
    left_ -= bytes;
    return out;
  }

 private:
  static constexpr size_t kHuge = size_t{2} << 20;

  // Makes a fresh block current. A request larger than next_ gets a block big enough for itself,
  // while the usual size doubles from 16 KiB until it reaches 32 MiB.
  void grow(size_t bytes) {
    size_t size = std::max(next_, bytes);
    void* block = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size >= kHuge) {
      // aligned_alloc wants a size that is a multiple of the alignment: 2 MiB plus one byte
      // becomes 4 MiB. The rounded size is also what left_ receives.
      size = (size + kHuge - 1) & ~(kHuge - 1);
      block = std::aligned_alloc(kHuge, size);
      // The result is ignored because this is a hint; the block is usable either way.
      if (block) madvise(block, size, MADV_HUGEPAGE);
    }
#endif
    // Serves small blocks, and large ones when the aligned allocation failed.
    if (!block) block = std::malloc(size);
    if (!block) throw std::bad_alloc();
    blocks_.push_back(block);
    cur_ = static_cast<char*>(block);
    left_ = size;
    if (next_ < (size_t{32} << 20)) next_ *= 2;
  }

  std::vector<void*> blocks_;
  char* cur_ = nullptr;
  size_t left_ = 0;
  size_t next_ = 16 << 10;
};

// Fills nodes in for the reader and the sorter.
struct JsonTree {
  // Stores the pointers without copying, so vals and keys must live as long as the node. Arrays
  // have null keys, and an empty container has both pointers null.
  static JsonNode Container(uint8_t kind, JsonNode* vals, std::string_view* keys, size_t n) {
    JsonNode node;
    node.kind_ = kind;
    node.p_ = vals;
    node.keys_ = keys;
    node.n_ = n;
    return node;
  }
  // Meaningful for containers alone, since the cast assumes p_ was set by Container; SortObject
  // tests the kind before it calls this.
  static JsonNode* Vals(JsonNode& node) { return static_cast<JsonNode*>(node.p_); }
  static std::string_view* Keys(JsonNode& node) { return node.keys_; }
};

namespace {

// One pass over the text with an explicit stack. Build selects whether a tree is made; the
// grammar, the error messages and their positions are the same either way.
template <bool Build>
class Parser {
 public:
  // Keeps a view of the text. Nodes and names built from it point into the same bytes, so the text
  // must outlive the tree as well as the parser.
  Parser(std::string_view src, bool sortKeys) : src_(src), sort_(sortKeys) {}

  // Each turn of the loop takes one step: the root, what follows a value, or the next member.
  // Nesting lives in frames_ and not in recursion, so deeply nested input does not use up the call
  // stack.
  JsonResult<void> Run() {
    const char* s = src_.data();
    const size_t n = src_.size();
    for (;;) {
      // No open container means that the root is either still to come or complete. A root
      // container sets haveRoot_ when it closes, not when it opens.
      if (frames_.empty()) {
        if (!haveRoot_) {
          skipSpace();
          if (pos_ >= n) return fail(pos_, "there is no JSON here");
          if (auto st = readValue(); !st) return st;
          continue;
        }
        skipSpace();
        if (pos_ < n) return fail(pos_, "extra text after the end of the JSON");
        return {};
      }
      Frame& f = frames_.back();
      const char closer = f.kind == '{' ? '}' : ']';
      if (f.state == State::kAfterValue) {
        // Remembers the spot right after the value, before white space is skipped. In "[1 2]" the
        // missing comma is therefore reported at offset 2, just behind the 1, and not at the 2.
        size_t after = pos_;
        skipSpace();
        if (pos_ >= n) return fail(pos_, cli::Format("the text ends before the closing %c", closer));
        char c = s[pos_];
        if (c == ',') {
          ++pos_;
          f.state = State::kAfterComma;
        } else if (c == closer) {
          ++pos_;
          close();
        } else {
          return fail(after, cli::Format("expected ',' or '%c' after a value", closer));
        }
        continue;
      }
      skipSpace();
      if (pos_ >= n) return fail(pos_, cli::Format("the text ends before the closing %c", closer));
      char c = s[pos_];
      // Reached straight after the opening bracket or after a comma. The first case is an empty
      // container; the second is a trailing comma, so "[1,]" fails at offset 3.
      if (c == closer) {
        if (f.state == State::kAfterComma) {
          return fail(pos_, cli::Format("there is a comma before the closing %c", closer));
        }
        ++pos_;
        close();
        continue;
      }
      if (f.kind == '{') {
        if (c != '"') return fail(pos_, "expected a name in double quotes");
        size_t start = pos_;
        if (auto st = readString(); !st) return st;
        // The name is kept raw, quotes included. It is pushed before its value, and a nested
        // container removes its own entries on closing, so the n-th name of an object still pairs
        // with its n-th value.
        if constexpr (Build) keys_.push_back(src_.substr(start, pos_ - start));
        skipSpace();
        if (pos_ >= n || s[pos_] != ':') return fail(pos_, "expected ':' after the name");
        ++pos_;
      }
      // The state is not changed here, because attach does that once the value is finished. For a
      // nested container this happens when it closes. The reference f may dangle after this call,
      // which can grow frames_.
      if (auto st = readValue(); !st) return st;
    }
  }

  JsonNode root() const { return root_; }
  // The root's pointers lead into the arena, so whoever takes the root must take and keep the
  // arena too.
  std::unique_ptr<JsonArena> takeArena() { return std::move(arena_); }

 private:
  // Line, column and excerpt are worked out here, on failure, so successful parsing does not pay
  // for counting lines.
  tl::unexpected<JsonError> fail(size_t pos, std::string msg) {
    return tl::unexpected<JsonError>(errAt(src_, pos, std::move(msg)));
  }

  void skipSpace() {
    const char* s = src_.data();
    const size_t n = src_.size();
    while (pos_ < n && isSpace(static_cast<unsigned char>(s[pos_]))) ++pos_;
  }

  // Hands one finished value to the innermost open container, or makes it the root.
  void attach(const JsonNode& v) {
    if (frames_.empty()) {
      haveRoot_ = true;
      if constexpr (Build) root_ = v;
      return;
    }
    // Now a comma or the closing bracket must follow in the parent.
    frames_.back().state = State::kAfterValue;
    if constexpr (Build) vals_.push_back(v);
  }

  // The innermost container is complete: its values move from the scratch into the arena.
  void close() {
    // Copied before the pop, which destroys the element. Popping first also makes attach address
    // the parent.
    Frame f = frames_.back();
    frames_.pop_back();
    if constexpr (Build) {
      // Everything above vstart belongs to this container. For "[1,[2,3]]" the inner frame has
      // vstart 1 and the scratch holds three values, so n is 2; the scratch shrinks to 1 and
      // attach then adds the inner array as the outer one's second value.
      size_t n = vals_.size() - f.vstart;
      JsonNode* vals = n ? arena_->Copy(vals_.data() + f.vstart, n) : nullptr;
      std::string_view* keys = nullptr;
      if (f.kind == '{' && n) keys = arena_->Copy(keys_.data() + f.kstart, n);
      vals_.resize(f.vstart);
      keys_.resize(f.kstart);
      JsonNode done = JsonTree::Container(f.kind, vals, keys, n);
      // Reorders the arena copies in place. Inner objects close first, so they are already sorted
      // when the outer one is.
      if (sort_ && f.kind == '{') SortObject(done);
      attach(done);
    } else {
      // Validation needs just the state change in attach, so an empty node stands for the
      // container.
      attach(JsonNode());
    }
  }

  // Scalars are read whole and attached at once. A container is merely opened: its frame is
  // pushed, and Run reads the members in later turns.
  JsonResult<void> readValue() {
    skipSpace();
    const size_t n = src_.size();
    if (pos_ >= n) return fail(pos_, "the text ends before a value");
    const char c = src_[pos_];
    size_t start = pos_;
    switch (c) {
      case '{':
      case '[':
        ++pos_;
        frames_.push_back(Frame{static_cast<uint8_t>(c), State::kOpened, vals_.size(), keys_.size()});
        return {};
      case '"':
        if (auto st = readString(); !st) return st;
        attach(JsonNode::Scalar(JsonNode::kString, view(start)));
        return {};
      case 't':
      case 'f':
      case 'n':
        if (auto st = readLiteral(); !st) return st;
        attach(JsonNode::Scalar(JsonNode::kLiteral, view(start)));
        return {};
      default:
        if (c == '-' || isDigit(static_cast<unsigned char>(c))) {
          if (auto st = readNumber(); !st) return st;
          attach(JsonNode::Scalar(JsonNode::kNumber, view(start)));
          return {};
        }
        return fail(pos_, "expected a value");
    }
  }

  std::string_view view(size_t start) const {
    if constexpr (Build) return src_.substr(start, pos_ - start);
    return {};
  }

  // Position at the opening quote; leaves the position after the closing quote.
  JsonResult<void> readString() {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src_.data());
    const size_t n = src_.size();
    // An unterminated string is reported at its opening quote, since the end of the text says
    // little about where the mistake is. Other errors point at the offending byte.
    const size_t open = pos_;
    size_t i = pos_ + 1;
    for (;;) {
      while (i < n && kString.plain[s[i]]) ++i;
      if (i >= n) return fail(open, "the text ends inside a string");
      unsigned char c = s[i];
      if (c == '"') {
        pos_ = i + 1;
        return {};
      }
      if (c == '\\') {
        if (i + 1 >= n) return fail(open, "the text ends inside a string");
        unsigned char e = s[i + 1];
        if (e == 'u') {
          // Checks the four hex digits but not whether surrogates pair up. A lone half is
          // therefore accepted here and becomes U+FFFD when decoded.
          for (size_t k = i + 2; k < i + 6; ++k) {
            if (k >= n) return fail(open, "the text ends inside a string");
            if (!isHex(s[k])) return fail(k, "this is not a valid \\u escape");
          }
          i += 6;
          continue;
        }
        if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
          i += 2;
          continue;
        }
        return fail(i + 1, "this is not a valid escape");
      }
      if (c == '\n' || c == '\r') return fail(i, "a line break cannot be inside a string");
      return fail(i, "a control character cannot be inside a string");
    }
  }

  JsonResult<void> readNumber() {
    const char* s = src_.data();
    const size_t n = src_.size();
    size_t i = pos_;
    // Includes the bounds check, so it may be asked about a position past the end.
    auto digit = [&](size_t k) { return k < n && isDigit(static_cast<unsigned char>(s[k])); };
    if (s[i] == '-') {
      ++i;
      if (!digit(i)) return fail(i, "expected a digit after '-'");
    }
    // A leading zero must stand alone before the fraction or exponent: "0.5" passes, while "01"
    // fails at the 1.
    if (s[i] == '0') {
      ++i;
      if (digit(i)) return fail(i, "a number cannot start with a zero");
    } else {
      while (digit(i)) ++i;
    }
    if (i < n && s[i] == '.') {
      ++i;
      if (!digit(i)) return fail(i, "expected a digit after the decimal point");
      while (digit(i)) ++i;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
      if (!digit(i)) return fail(i, "expected a digit in the exponent");
      while (digit(i)) ++i;
    }
    // What follows the number is left to Run: "12x" ends here at the x, which is then refused as
    // extra text.
    pos_ = i;
    return {};
  }

  JsonResult<void> readLiteral() {
    std::string_view rest = src_.substr(pos_);
    for (std::string_view word : {"true", "false", "null"}) {
      // Compares just the word's length. In "[truex]" the literal is accepted and Run then refuses
      // the x for want of a comma or bracket.
      if (rest.substr(0, word.size()) == word) {
        pos_ += word.size();
        return {};
      }
    }
    return fail(pos_, "expected true, false or null");
  }

  std::string_view src_;
  bool sort_;
  size_t pos_ = 0;
  bool haveRoot_ = false;
  std::vector<Frame> frames_;
  // Building only: the values and member names of every open container, innermost last.
  std::vector<JsonNode> vals_;
  std::vector<std::string_view> keys_;
  std::unique_ptr<JsonArena> arena_ = Build ? std::make_unique<JsonArena>() : nullptr;
  JsonNode root_;
};

// ---------------------------------------------------------------------------------------------
// Decoding names

// Appends the decoded content of a string literal (without its quotes) to out. Returns false on
// a malformed escape or a control character.
bool decodeInto(std::string_view body, std::string& out) {
  const size_t n = body.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(body[i]);
    if (c == '\\') {
      if (i + 1 >= n) return false;
      char e = body[i + 1];
      switch (e) {
        case '"':
          out += '"';
          i += 2;
          continue;
        case '\\':
          out += '\\';
          i += 2;
          continue;
        case '/':
          out += '/';
          i += 2;
          continue;
        case 'b':
          out += '\b';
          i += 2;
          continue;
        case 'f':
          out += '\f';
          i += 2;
          continue;
        case 'n':
          out += '\n';
          i += 2;
          continue;
        case 'r':
          out += '\r';
          i += 2;
          continue;
        case 't':
          out += '\t';
          i += 2;
          continue;
        case 'u':
          break;
        default:
          return false;
      }
      auto u4 = [&](size_t k, char32_t* v) {
        if (k + 6 > n || body[k] != '\\' || body[k + 1] != 'u') return false;
        char32_t r = 0;
        for (size_t j = k + 2; j < k + 6; ++j) {
          if (!isHex(static_cast<unsigned char>(body[j]))) return false;
          r = r * 16 + static_cast<char32_t>(hexValue(static_cast<unsigned char>(body[j])));
        }
        *v = r;
        return true;
      };
      char32_t r;
      if (!u4(i, &r)) return false;
      i += 6;
      // A high half followed by an escaped low half forms one character: D83D and DE00 give
      // 0x10000 + 0xF400 + 0x200 = 0x1F600. Without a partner it becomes U+FFFD, and whatever
      // follows is decoded on its own.
      if (r >= 0xD800 && r < 0xDC00) {
        char32_t lo;
        if (u4(i, &lo) && lo >= 0xDC00 && lo < 0xE000) {
          r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
          i += 6;
        } else {
          r = 0xFFFD;
        }
      } else if (r >= 0xDC00 && r < 0xE000) {
        r = 0xFFFD;
      }
      cli::AppendRune(out, r);
      continue;
    }
    if (c < 0x20 || c == '"') return false;
    if (c < 0x80) {
      // Copies a run of ordinary ASCII in one append instead of byte by byte.
      size_t j = i + 1;
      while (j < n) {
        unsigned char d = static_cast<unsigned char>(body[j]);
        if (d < 0x20 || d >= 0x80 || d == '\\' || d == '"') break;
        ++j;
      }
      out.append(body.data() + i, j - i);
      i = j;
      continue;
    }
    size_t len;
    char32_t r = cli::DecodeRune(body, i, &len);
    if (r == 0xFFFD && len == 1) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(body.data() + i, len);
    }
    i += len;
  }
  return true;
}

// True when the literal's body needs no decoding: no escapes and valid UTF-8.
bool plainBody(std::string_view body) {
  // Pure ASCII is valid UTF-8, so the full check is made just for bodies with higher bytes.
  bool ascii = true;
  for (unsigned char c : body) {
    if (c == '\\') return false;
    if (c >= 0x80) ascii = false;
  }
  return ascii || cli::ValidUTF8(body);
}

// The decoded name, as a view of raw when no decoding is needed, else in storage.
std::string_view decodedName(std::string_view raw, std::string& storage) {
  // Text that is not a quoted literal, or fails to decode, comes back unchanged, so comparing
  // names has no error path. A result in storage lasts until that string is next modified.
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return raw;
  std::string_view body = raw.substr(1, raw.size() - 2);
  if (plainBody(body)) return body;
  storage.clear();
  if (!decodeInto(body, storage)) return raw;
  return storage;
}

// ---------------------------------------------------------------------------------------------
// The writer

class Writer {
 public:
  // With a null sink the whole output stays in the buffer for Take. The indent is held as a view
  // and must outlive the writer.
  Writer(cli::Sink* sink, std::string_view indent, bool minify)
      : sink_(sink), unit_(indent), minify_(minify) {
    // Leaves room above the spill threshold, so short appends do not reallocate the buffer.
    buf_.reserve(kChunk + 4096);
  }

  cli::Status Write(const JsonNode& root) {
    if (root.scalar()) {
      put(root.raw());
      return status_;
    }
    // Empty containers, here and below, are written in one piece and not pushed. Every frame thus
    // has at least one member, and indexing by idx at the top of the loop is valid.
    if (root.size() == 0) {
      put(root.empty());
      return status_;
    }
    struct Frame {
      const JsonNode* n;
      size_t idx;
      size_t depth;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{&root, 0, 0});
    putc(static_cast<char>(root.kind()));
    while (!stack.empty() && status_) {
      Frame& f = stack.back();
      const JsonNode& n = *f.n;
      if (f.idx > 0) putc(',');
      if (!minify_) newline(f.depth + 1);
      if (n.kind() == JsonNode::kObject) {
        put(n.keys()[f.idx]);
        if (minify_) {
          putc(':');
        } else {
          put(": ");
        }
      }
      const JsonNode& v = n.vals()[f.idx];
      // Advanced before a child is pushed, so that the parent resumes with its next member once
      // the child is done.
      ++f.idx;
      if (v.scalar()) {
        put(v.raw());
      } else if (v.size() == 0) {
        put(v.empty());
      } else {
        putc(static_cast<char>(v.kind()));
        size_t depth = f.depth + 1;
        stack.push_back(Frame{&v, 0, depth});  // f is no longer valid after this
        continue;
      }
      // Closes each container whose last member was just written, possibly several in a row: after
      // the 1 in "[[1]]" both brackets close here. The closing bracket is indented at the
      // container's own depth, one less than its members.
      while (!stack.empty() && stack.back().idx == stack.back().n->size()) {
        if (!minify_) newline(stack.back().depth);
        putc(stack.back().n->kind() == JsonNode::kObject ? '}' : ']');
        stack.pop_back();
      }
    }
    return status_;
  }

  // Hands what is left to the sink (the sink itself is not flushed).
  cli::Status Finish() {
    // Needed after Write when there is a sink, because output below the chunk size is still in the
    // buffer.
    if (sink_ && status_ && !buf_.empty()) {
      status_ = sink_->Write(buf_);
      buf_.clear();
    }
    return status_;
  }

  std::string Take() { return std::move(buf_); }

 private:
  static constexpr size_t kChunk = 1 << 16;

  void spill() {
    if (sink_ && buf_.size() >= kChunk) {
      // After a failed write nothing more is sent and status_ keeps that first error. The buffer
      // is still emptied, so it cannot grow without limit.
      if (status_) status_ = sink_->Write(buf_);
      buf_.clear();
    }
  }
  void put(std::string_view s) {
    buf_.append(s);
    spill();
  }
  void putc(char c) {
    buf_.push_back(c);
    spill();
  }
  // A line feed and the indentation of depth levels, as one slice of a growing buffer.
  void newline(size_t depth) {
    // With a two-space unit and depth 3, want is 7: the line feed and six spaces. An empty unit
    // gives 1, which the initial line feed already covers, so the append loop does not run
    // forever.
    size_t want = 1 + depth * unit_.size();
    if (lines_.empty()) lines_ = "\n";
    while (lines_.size() < want) lines_.append(unit_);
    put(std::string_view(lines_).substr(0, want));
  }

  cli::Sink* sink_;
  std::string_view unit_;
  bool minify_;
  std::string buf_;
  std::string lines_;
  cli::Status status_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// JsonNode

JsonDocument::JsonDocument() : src_(std::make_unique<std::string>()) {}
// The text sits behind a pointer because the nodes hold views into it. Moving a short std::string
// directly would move its characters and leave those views dangling.
JsonDocument::JsonDocument(std::unique_ptr<std::string> src, std::unique_ptr<JsonArena> arena, JsonNode root)
    : src_(std::move(src)), arena_(std::move(arena)), root_(root) {}
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
// Defined where JsonArena is a complete type, as deleting it through unique_ptr requires.
JsonDocument::~JsonDocument() = default;

const JsonNode* JsonNode::Find(std::string_view name) const {
  if (kind_ != kObject) return nullptr;
  std::string storage;
  auto k = keys();
  // Searches from the back, so the last of several equal names wins: "a" in {"a":1,"a":2} finds
  // the 2. Names are compared decoded, so an escaped spelling matches too.
  for (size_t i = k.size(); i-- > 0;) {
    if (decodedName(k[i], storage) == name) return &vals()[i];
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Public functions

JsonResult<JsonDocument> ParseJSON(std::string text, bool sortKeys) {
  // The text moves to its final place before parsing, since the parser's views must point at the
  // string the document will own.
  auto src = std::make_unique<std::string>(std::move(text));
  Parser<true> p(*src, sortKeys);
  if (auto st = p.Run(); !st) return tl::unexpected<JsonError>(std::move(st.error()));
  return JsonDocument(std::move(src), p.takeArena(), p.root());
}

JsonResult<void> ValidateJSON(std::string_view text) {
  Parser<false> p(text, false);
  return p.Run();
}

JsonError RenumberJsonError(const JsonError& err, std::string_view src, int64_t firstLine) {
  return errAt(src, err.pos, err.msg, firstLine);
}

size_t NestingDepth(const JsonNode& root) {
  // Depth-first with an explicit stack of (container, depth) pairs, so any depth is fine.
  size_t deepest = 0;
  std::vector<std::pair<const JsonNode*, size_t>> stack;
  if (!root.scalar() && root.size() > 0) stack.emplace_back(&root, 1);
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    for (const JsonNode& v : node->vals()) {
      if (!v.scalar() && v.size() > 0) stack.emplace_back(&v, depth + 1);
    }
  }
  return deepest;
}

cli::Status WriteJSONDocument(cli::Sink& out, const JsonNode& root, std::string_view indent, bool minify) {
  Writer w(&out, indent, minify);
  if (auto st = w.Write(root); !st) return st;
  return w.Finish();
}

std::string EncodeJSONDocument(const JsonNode& root, std::string_view indent, bool minify) {
  Writer w(nullptr, indent, minify);
  (void)w.Write(root);
  // Finish is not needed: without a sink the buffer still holds the complete output.
  return w.Take();
}

void SortObject(JsonNode& object) {
  const size_t n = object.size();
  if (object.kind() != JsonNode::kObject || n < 2) return;
  JsonNode* vals = JsonTree::Vals(object);
  std::string_view* keys = JsonTree::Keys(object);
  // Sized once and not resized afterwards, because names may point into these strings and a
  // reallocation could invalidate them.
  std::vector<std::string> storage(n);
  std::vector<std::string_view> names(n);
  bool sorted = true;
  for (size_t i = 0; i < n; ++i) {
    names[i] = decodedName(keys[i], storage[i]);
    // Equal neighbours count as sorted. The comparison is by bytes, which for valid UTF-8 is also
    // code point order.
    if (i > 0 && names[i] < names[i - 1]) sorted = false;
  }
  if (sorted) return;
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  // Stability keeps duplicate names in source order, so Find returns the same member before and
  // after sorting. For names b, a, c the order becomes 1, 0, 2.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
  // The arrays are rewritten in place, so the old contents are copied first; otherwise an early
  // assignment would overwrite an entry still to be moved.
  std::vector<std::string_view> oldKeys(keys, keys + n);
  std::vector<JsonNode> oldVals(vals, vals + n);
  for (size_t i = 0; i < n; ++i) {
    keys[i] = oldKeys[order[i]];
    vals[i] = oldVals[order[i]];
  }
}

cli::Result<std::string> DecodeJSONString(std::string_view raw) {
  // The length test keeps a lone quote from passing as both opening and closing quote, and the
  // subtraction below from wrapping.
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') {
    return cli::Errorf("not a JSON string");
  }
  std::string out;
  // Just an estimate: escapes shrink when decoded, but a malformed byte grows from one byte to
  // three.
  out.reserve(raw.size() - 2);
  if (!decodeInto(raw.substr(1, raw.size() - 2), out)) return cli::Errorf("not a JSON string");
  return out;
}

}  // namespace brindle::data
