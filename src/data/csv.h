// CSV tables for csv-to-json: text decoding (UTF-8/UTF-16 and their marks), separator parsing and
// detection, a lenient RFC 4180 reader (ragged records, lazy quotes) and the JSON writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "cli/io.h"

namespace brindle::data {

// The separator from --delimiter: a tab for a tab character, "tab" or backslash-t; otherwise
// exactly one Unicode character other than LF, CR and the double quote, returned as UTF-8.
cli::Result<std::string> ParseDelimiter(std::string_view value);

// The bytes as UTF-8 text: UTF-16 with a byte-order mark is decoded (an unpaired surrogate becomes
// U+FFFD), a UTF-8 byte-order mark is dropped, anything else is taken as it is.
cli::Result<std::string> CsvText(std::string bytes);

// If the first line is "sep=X" (any letter case) with X one of , ; tab |, drops that line and
// the line breaks after it and returns X; otherwise returns 0 and leaves the text alone.
char TakeSepLine(std::string& text);

// True when the text is empty or holds only Unicode white space.
bool BlankText(std::string_view text);

// Picks the separator among , ; tab | from the first ten non-empty lines (outside double quotes):
// the one whose most frequent count is shared by most lines. Comma when none occurs.
char DetectDelimiter(std::string_view text);

// Every record of the table. The reader packs the fields' text together at the front of text,
// one field after the other (doubled quotes, separators and line ends gone), so a field is known
// by where it ends: four bytes a field, whatever the size of the text, since a field takes at
// least one byte of input (its separator) and a table of one-letter fields must not cost many
// times its own size.
struct CsvRecords {
  std::string text;
  std::vector<uint32_t> fieldEnds;  // all fields of all records, in order: end in text, low 32 bits
  std::vector<size_t> wraps;        // wraps[i]: the first field whose end is at or past (i+1) * 2^32
  std::vector<size_t> ends;         // ends[r]: index in fieldEnds just after the last field of record r

  size_t size() const { return ends.size(); }
  size_t count(size_t r) const { return ends[r] - (r == 0 ? 0 : ends[r - 1]); }
  std::string_view field(size_t r, size_t j) const {
    size_t k = (r == 0 ? 0 : ends[r - 1]) + j;
    size_t from = k == 0 ? 0 : endOf(k - 1);
    return std::string_view(text).substr(from, endOf(k) - from);
  }
  // Where field k ends in text.
  size_t endOf(size_t k) const;
  // Records that a field ends at offset end of text.
  void AddEnd(size_t end);
};

// Reads the records: any number of fields per record, lazy quotes (a quote inside an unquoted
// field is ordinary; inside a quoted field a quote not followed by the separator or a line end is
// literal), empty lines skipped, CR LF inside quoted fields read as LF, a lone CR outside quotes
// taken as a line end. Never fails; linear in the size of the text.
CsvRecords ReadCSV(std::string text, std::string_view sep);

// One output value: raw is written as it is (a JSON number or literal), otherwise as a string.
struct CsvCell {
  bool raw = false;
  std::string_view s;
  void Write(std::string& out) const;
};

// The cell for a field: with types, empty is null, true/false in any case are booleans, "null" is
// null and JSON numbers stay numbers as written; everything else (and every cell without types)
// is a string.
CsvCell ConvertCell(std::string_view text, bool types);
// The whole text matches the JSON number grammar.
bool IsJSONNumber(std::string_view text);

// The header row and the data rows: unique column names, one per column of the widest record
// (no names at all when there are no data rows).
struct CsvTable {
  std::string names;             // the column names, one after the other
  std::vector<size_t> nameEnds;  // where each name ends in names
  CsvRecords records;            // record 0 is the header
  bool types = false;

  size_t width() const { return nameEnds.size(); }
  std::string_view column(size_t j) const {
    size_t from = j == 0 ? 0 : nameEnds[j - 1];
    return std::string_view(names).substr(from, nameEnds[j] - from);
  }
  size_t rows() const { return records.size() == 0 ? 0 : records.size() - 1; }
  CsvCell cell(size_t row, size_t col) const;
};

CsvTable BuildRows(CsvRecords records, bool types);

// Writes the table as an indented array of objects, or one compact object per line.
cli::Status WriteCSVDocument(cli::Sink& out, const CsvTable& table, bool ndjson);
// The same with margin before every line of the array but its first (for an array that is a
// member of an enclosing object), and a line feed after it only when lineEnd is set.
cli::Status WriteCSVArray(cli::Sink& out, const CsvTable& table, bool ndjson, std::string_view margin,
                          bool lineEnd);

}  // namespace brindle::data
