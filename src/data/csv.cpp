// CSV tables for csv-to-json (see csv.h).
#include "data/csv.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "cli/format.h"
#include "cli/json_out.h"
#include "cli/strings.h"

namespace brindle::data {

namespace {

constexpr char kCandidates[] = {',', ';', '\t', '|'};

// Searches the separator (one or more bytes) in [from, to) of s; returns to when absent.
size_t findSep(const std::string& s, size_t from, size_t to, std::string_view sep) {
  if (from >= to) return to;
  if (sep.size() == 1) {
    const void* hit = std::memchr(s.data() + from, sep[0], to - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - s.data()) : to;
  }
  std::string_view hay(s.data() + from, to - from);
  size_t i = hay.find(sep);
  return i == std::string_view::npos ? to : from + i;
}

}  // namespace

bool BlankText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t len;
    char32_t r = cli::DecodeRune(text, i, &len);
    if (r == 0xFFFD && len == 1) return false;
    if (!cli::IsSpaceRune(r)) return false;
    i += len;
  }
  return true;
}

cli::Result<std::string> ParseDelimiter(std::string_view value) {
  if (value == "\t" || value == "tab" || value == "\\t") return std::string("\t");
  if (!value.empty()) {
    size_t len;
    char32_t r = cli::DecodeRune(value, 0, &len);
    bool valid = !(r == 0xFFFD && len == 1);
    if (valid && len == value.size() && r != '\n' && r != '\r' && r != '"') {
      return std::string(value);
    }
  }
  return cli::Usagef("%s is not one field separator (use , ; | or tab)", cli::Quote(value).c_str());
}

cli::Result<std::string> CsvText(std::string bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    if (n % 2 != 0) return cli::Errorf("incomplete UTF-16 character at the end of the CSV");
    const bool little = b[0] == 0xFF;
    auto unit = [&](size_t i) -> char32_t {
      return little ? char32_t(b[i] | (b[i + 1] << 8)) : char32_t((b[i] << 8) | b[i + 1]);
    };
    std::string out;
    out.reserve(n);
    for (size_t i = 2; i < n; i += 2) {
      char32_t u = unit(i);
      if (u < 0x80) {
        out += static_cast<char>(u);
        continue;
      }
      if (u >= 0xD800 && u < 0xDC00) {
        if (i + 3 < n) {
          char32_t lo = unit(i + 2);
          if (lo >= 0xDC00 && lo < 0xE000) {
            cli::AppendRune(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
            i += 2;
            continue;
          }
        }
        u = 0xFFFD;
      } else if (u >= 0xDC00 && u < 0xE000) {
        u = 0xFFFD;
      }
      cli::AppendRune(out, u);
    }
    return out;
  }
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) bytes.erase(0, 3);
  return bytes;
}

char TakeSepLine(std::string& text) {
  if (text.size() < 6) return 0;
  size_t brk = text.find_first_of("\r\n");
  if (brk != 5) return 0;
  if (!cli::EqualFoldASCII(std::string_view(text).substr(0, 4), "sep=")) return 0;
  char sep = text[4];
  if (sep != ',' && sep != ';' && sep != '\t' && sep != '|') return 0;
  size_t i = 5;
  while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
  text.erase(0, i);
  return sep;
}

char DetectDelimiter(std::string_view text) {
  constexpr int kLines = 10;
  int counts[kLines][4] = {};
  int lines = 0;
  int cur[4] = {};
  bool any = false;
  bool quoted = false;
  auto record = [&] {
    if (any) {
      std::memcpy(counts[lines], cur, sizeof cur);
      ++lines;
    }
    std::memset(cur, 0, sizeof cur);
    any = false;
  };
  for (size_t i = 0; i < text.size() && lines < kLines; ++i) {
    char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == '\n' || c == '\r')) {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      record();
      continue;
    } else if (!quoted) {
      for (int k = 0; k < 4; ++k) {
        if (c == kCandidates[k]) ++cur[k];
      }
    }
    any = true;
  }
  if (lines < kLines) record();

  char best = ',';
  int bestLines = 0, bestMode = 0;
  for (int k = 0; k < 4; ++k) {
    // The mode: the count found on most lines, the larger count on a tie.
    int mode = 0, modeLines = 0;
    for (int a = 0; a < lines; ++a) {
      int v = counts[a][k], same = 0;
      for (int b = 0; b < lines; ++b) same += counts[b][k] == v;
      if (same > modeLines || (same == modeLines && v > mode)) {
        mode = v;
        modeLines = same;
      }
    }
    if (mode == 0) continue;
    // Scores share the denominator (the lines recorded), so the line counts compare.
    if (modeLines > bestLines || (modeLines == bestLines && mode > bestMode)) {
      best = kCandidates[k];
      bestLines = modeLines;
      bestMode = mode;
    }
  }
  return best;
}

size_t CsvRecords::endOf(size_t k) const {
  size_t high = wraps.empty()
                    ? 0
                    : static_cast<size_t>(std::upper_bound(wraps.begin(), wraps.end(), k) - wraps.begin());
  return static_cast<size_t>((uint64_t{high} << 32) | fieldEnds[k]);
}

void CsvRecords::AddEnd(size_t end) {
  uint64_t high = static_cast<uint64_t>(end) >> 32;
  while (wraps.size() < high) wraps.push_back(fieldEnds.size());
  fieldEnds.push_back(static_cast<uint32_t>(end));
}

CsvRecords ReadCSV(std::string text, std::string_view sep) {
  CsvRecords rec;
  // A CR outside quotes that does not start CR LF ends a line like LF; then every CR LF becomes LF
  // and a CR at the very end is dropped.
  size_t n = text.size();
  if (text.find('\r') != std::string::npos) {
    bool quoted = false;
    for (size_t i = 0; i < n; ++i) {
      char c = text[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (c == '\r' && !quoted && (i + 1 == n || text[i + 1] != '\n')) {
        text[i] = '\n';
      }
    }
    size_t w = 0;
    for (size_t i = 0; i < n; ++i) {
      if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') continue;
      text[w++] = text[i];
    }
    if (w > 0 && text[w - 1] == '\r') --w;
    text.resize(w);
    n = w;
  }

  // Room for the fields of a typical table up front, so the list rarely has to move; pages that
  // stay unused are never touched.
  rec.fieldEnds.reserve(n / 8 + 16);
  rec.ends.reserve(n / 64 + 16);

  char* s = text.data();
  size_t p = 0;        // read position
  size_t w = 0;        // write position: the fields so far are packed in [0, w), and w <= p
  size_t lineEnd = 0;  // the next LF at or after the position it was found from (or n)
  bool lineKnown = false;
  auto endOfLine = [&](size_t from) {
    if (!lineKnown || from > lineEnd) {
      const void* nl = std::memchr(s + from, '\n', n - from);
      lineEnd = nl ? static_cast<size_t>(static_cast<const char*>(nl) - s) : n;
      lineKnown = true;
    }
    return lineEnd;
  };

  while (true) {
    while (p < n && s[p] == '\n') ++p;  // empty lines
    if (p >= n) break;
    for (;;) {  // one field per turn
      if (s[p] != '"') {
        size_t le = endOfLine(p);
        size_t at = findSep(text, p, le, sep);
        if (w != p) std::memmove(s + w, s + p, at - p);
        w += at - p;
        rec.AddEnd(w);
        if (at < le) {
          p = at + sep.size();
          if (p >= n) {  // a separator at the very end: one more empty field
            rec.AddEnd(w);
            break;
          }
          continue;
        }
        p = le;
        break;
      }
      // A quoted field is rewritten in place: the text it yields is always shorter than the
      // text it was read from.
      ++p;
      bool more = false;
      for (;;) {
        const void* q = p < n ? std::memchr(s + p, '"', n - p) : nullptr;
        size_t qi = q ? static_cast<size_t>(static_cast<const char*>(q) - s) : n;
        std::memmove(s + w, s + p, qi - p);
        w += qi - p;
        if (!q) {  // the text ends inside the quotes: the field ends here
          p = n;
          break;
        }
        p = qi + 1;
        if (p < n && s[p] == '"') {
          s[w++] = '"';
          ++p;
        } else if (p < n && text.compare(p, sep.size(), sep) == 0) {
          p += sep.size();
          more = true;
          break;
        } else if (p >= n || s[p] == '\n') {
          break;
        } else {
          s[w++] = '"';  // a lone quote inside the field is kept
        }
      }
      rec.AddEnd(w);
      if (more) {
        if (p >= n) {
          rec.AddEnd(w);
          break;
        }
        continue;
      }
      break;
    }
    rec.ends.push_back(rec.fieldEnds.size());
  }
  text.resize(w);
  rec.text = std::move(text);
  return rec;
}

bool IsJSONNumber(std::string_view t) {
  size_t i = 0, n = t.size();
  auto digit = [&](size_t k) { return k < n && t[k] >= '0' && t[k] <= '9'; };
  if (i < n && t[i] == '-') ++i;
  if (!digit(i)) return false;
  if (t[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < n && t[i] == '.') {
    ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == n;
}

CsvCell ConvertCell(std::string_view text, bool types) {
  if (!types) return CsvCell{false, text};
  if (text.empty() || text == "null") return CsvCell{true, "null"};
  if (cli::EqualFoldASCII(text, "true")) return CsvCell{true, "true"};
  if (cli::EqualFoldASCII(text, "false")) return CsvCell{true, "false"};
  if (IsJSONNumber(text)) return CsvCell{true, text};
  return CsvCell{false, text};
}

void CsvCell::Write(std::string& out) const {
  if (raw) {
    out.append(s);
  } else {
    cli::AppendJSONString(out, s, cli::JSONText::kUTF8Text);
  }
}

CsvCell CsvTable::cell(size_t row, size_t col) const {
  size_t r = row + 1;
  std::string_view text = col < records.count(r) ? records.field(r, col) : std::string_view();
  return ConvertCell(text, types);
}

namespace {

// The column names taken so far: an open-addressing set of column indexes with a piece of each
// name's hash, sized once for the widest record (a header can have millions of columns).
class NameSet {
 public:
  NameSet(const CsvTable& table, size_t capacity) : table_(table) {
    size_t size = 16;
    while (size < capacity + capacity / 2) size *= 2;
    slots_.assign(size, Slot{kEmpty, 0});
    mask_ = size - 1;
  }
  bool contains(std::string_view name) const {
    size_t h = std::hash<std::string_view>()(name);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.index == kEmpty) return false;
      if (s.tag == tag(h) && table_.column(s.index) == name) return true;
    }
  }
  // Adds column index (not already in the set).
  void insert(size_t index) {
    size_t h = std::hash<std::string_view>()(table_.column(index));
    size_t i = h & mask_;
    while (slots_[i].index != kEmpty) i = (i + 1) & mask_;
    slots_[i] = Slot{static_cast<uint32_t>(index), tag(h)};
  }

 private:
  // Eight bytes a slot: a table with four billion columns could not be held in memory anyway.
  struct Slot {
    uint32_t index;
    uint32_t tag;
  };
  static constexpr uint32_t kEmpty = ~uint32_t{0};
  static uint32_t tag(size_t h) { return static_cast<uint32_t>(h >> 32) | 1; }
  const CsvTable& table_;
  std::vector<Slot> slots_;
  size_t mask_;
};

}  // namespace

CsvTable BuildRows(CsvRecords records, bool types) {
  CsvTable t;
  t.types = types;
  if (records.size() <= 1) {
    // Names are only ever written beside values. A header alone (say one long line without a
    // newline) needs none, and naming millions of columns for nothing costs seconds.
    t.records = std::move(records);
    return t;
  }
  size_t width = 0;
  for (size_t r = 0; r < records.size(); ++r) width = std::max(width, records.count(r));
  t.nameEnds.reserve(width);
  NameSet taken(t, width);
  std::unordered_map<std::string, size_t> nextSuffix;  // where the "_N" search resumes
  std::string base, name;
  for (size_t j = 0; j < width; ++j) {
    base.clear();
    if (records.size() > 0 && j < records.count(0)) base = records.field(0, j);
    if (base.empty()) base = "column_" + std::to_string(j + 1);
    name = base;
    if (taken.contains(name)) {
      size_t& k = nextSuffix.try_emplace(base, 2).first->second;
      for (;; ++k) {
        name = base + "_" + std::to_string(k);
        if (!taken.contains(name)) break;
      }
      ++k;
    }
    t.names += name;
    t.nameEnds.push_back(t.names.size());
    taken.insert(j);
  }
  t.records = std::move(records);
  return t;
}

cli::Status WriteCSVDocument(cli::Sink& out, const CsvTable& table, bool ndjson) {
  return WriteCSVArray(out, table, ndjson, "", true);
}

cli::Status WriteCSVArray(cli::Sink& out, const CsvTable& table, bool ndjson, std::string_view margin,
                          bool lineEnd) {
  const size_t rows = table.rows();
  const size_t cols = table.width();
  std::string buf;
  constexpr size_t kChunk = 1 << 16;
  buf.reserve(kChunk + 4096);
  auto spill = [&]() -> cli::Status {
    if (buf.size() < kChunk) return {};
    auto st = out.Write(buf);
    buf.clear();
    return st;
  };
  // Each column's name once as JSON text, with what goes before the value.
  std::string heads;
  std::vector<size_t> headEnds(cols);
  for (size_t j = 0; j < cols; ++j) {
    if (!ndjson) {
      heads += margin;
      heads += "    ";
    }
    cli::AppendJSONString(heads, table.column(j), cli::JSONText::kUTF8Text);
    heads += ndjson ? ":" : ": ";
    headEnds[j] = heads.size();
  }
  auto head = [&](size_t j) {
    size_t from = j == 0 ? 0 : headEnds[j - 1];
    return std::string_view(heads).substr(from, headEnds[j] - from);
  };
  if (!ndjson && rows == 0) return out.Write(lineEnd ? "[]\n" : "[]");
  if (!ndjson) buf += "[\n";
  for (size_t r = 0; r < rows; ++r) {
    if (!ndjson) buf += margin;
    buf += ndjson ? "{" : "  {\n";
    for (size_t j = 0; j < cols; ++j) {
      if (ndjson && j > 0) buf += ',';
      buf += head(j);
      table.cell(r, j).Write(buf);
      if (!ndjson) buf += j + 1 < cols ? ",\n" : "\n";
      if (auto st = spill(); !st) return st;
    }
    if (ndjson) {
      buf += "}\n";
    } else {
      buf += margin;
      buf += r + 1 < rows ? "  },\n" : "  }\n";
    }
  }
  if (!ndjson) {
    buf += margin;
    buf += lineEnd ? "]\n" : "]";
  }
  if (buf.empty()) return {};
  return out.Write(buf);
}

}  // namespace brindle::data
