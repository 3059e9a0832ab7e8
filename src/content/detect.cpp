#include "content/detect.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "cli/coding.h"
#include "cli/descriptor_read.h"
#include "cli/strings.h"
#include "content/zip_directory.h"
#include "data/json.h"

namespace brindle::content {

namespace {

using Exts = std::vector<std::string>;

Kind makeKind(std::string name, std::string mime, Exts exts) {
  Kind k;
  k.name = std::move(name);
  k.mime = std::move(mime);
  k.exts = std::move(exts);
  return k;
}

// Fills only the explanation; name, type and extensions keep their defaults, which sets this
// result apart from a recognised one.
Kind unknown(std::string why) {
  Kind k;
  k.explain = std::move(why);
  return k;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The cast matters because plain char may be signed, and FF would then compare as -1. i must be
// below s.size().
uint8_t byteAt(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

// "FF D8 FF" -> the three bytes.
std::string hex(std::string_view text) {
  std::string out;
  // For letters, | 0x20 folds the case: 'F' and 'f' both give 15, so "1F" becomes 1 * 16 + 15 =
  // 31. Digits must come in whole pairs, as text[i + 1] is read without a length test.
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(digit(text[i]) * 16 + digit(text[i + 1])));
    i += 2;
  }
  return out;
}

// Reads up to n bytes at off, looping over short reads; stops early only at the end of the file.
cli::Result<size_t> readFull(ReaderAt& file, int64_t off, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    auto r = file.ReadAt(off + static_cast<int64_t>(got), buf + got, n - got);
    if (!r) return cli::Fail(r.error());
    // Ending early is not an error here: a caller that needs all n bytes compares the returned
    // count, as isJSON does.
    if (*r == 0) break;
    got += *r;
  }
  return got;
}

// ---- Unicode white space -------------------------------------------------------------------

// Length of the white-space character that starts at s[i], or 0.
size_t spaceAt(std::string_view s, size_t i) {
  // Matches the UTF-8 bytes directly and covers the same characters as cli::IsSpaceRune. A
  // character cut off by the end of s gives 0.
  uint8_t c = byteAt(s, i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  size_t left = s.size() - i;
  if (c == 0xC2 && left >= 2) {
    uint8_t d = byteAt(s, i + 1);
    // U+0085 and U+00A0.
    return (d == 0x85 || d == 0xA0) ? 2 : 0;
  }
  if (left < 3) return 0;
  uint8_t d = byteAt(s, i + 1), e = byteAt(s, i + 2);
  if (c == 0xE1) return (d == 0x9A && e == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE2) {
    // U+2000 to U+200A, then U+2028, U+2029 and U+202F.
    if (d == 0x80 && ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF)) return 3;
    if (d == 0x81 && e == 0x9F) return 3;  // U+205F
    return 0;
  }
  if (c == 0xE3) return (d == 0x80 && e == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

// Words separated by runs of white space.
std::vector<std::string_view> fields(std::string_view s) {
  // The words are views into s and are not empty: " a  b " gives "a" and "b", and blank text gives
  // no words.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t n = spaceAt(s, i);
    if (n > 0) {
      i += n;
      continue;
    }
    // Stepping by single bytes cannot split a character wrongly, since the bytes spaceAt looks for
    // first are ASCII or lead bytes, not continuation bytes.
    size_t start = i;
    while (i < s.size() && spaceAt(s, i) == 0) ++i;
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

// ---- The byte-signature table ----------------------------------------------------------------

struct Mark {
  size_t off;
  std::string bytes;
};

struct Format {
  std::string name;
  std::string mime;
  Exts exts;
  std::vector<std::vector<Mark>> signatures;  // alternatives; every mark of one must be present
  // A further test on the head for signatures too short to be convincing; empty when the marks are
  // enough.
  std::function<bool(std::string_view)> check;

  bool match(std::string_view head) const {
    for (const auto& sig : signatures) {
      bool all = true;
      for (const Mark& m : sig) {
        // A mark that reaches past the head counts as absent, so the tar mark at 257 needs a head
        // of at least 262 bytes.
        if (m.off + m.bytes.size() > head.size() || head.compare(m.off, m.bytes.size(), m.bytes) != 0) {
          all = false;
          break;
        }
      }
      // The first alternative whose marks all fit decides: if check then refuses, the later
      // alternatives are not tried.
      if (all) return !check || check(head);
    }
    return false;
  }
};

// Wraps each alternative as a signature of one mark at the start of the file.
std::vector<std::vector<Mark>> at0(std::initializer_list<std::string> alternatives) {
  std::vector<std::vector<Mark>> out;
  for (const auto& a : alternatives) out.push_back({Mark{0, a}});
  return out;
}

// "BM" alone could begin ordinary text, so the header must fit too: the reserved bytes 6 to 9 are
// zero, and the pixel data starts at 26 or later, after the 14-byte file header and the smallest
// info header of 12, and no further than 1 GiB.
bool bmpOK(std::string_view h) {
  if (h.size() < 14) return false;
  if (cli::DecodeLE32(h, 6) != 0) return false;
  uint32_t off = cli::DecodeLE32(h, 10);
  return off >= 26 && off <= 0x40000000u;
}

// The PE header offset when the head holds "PE\0\0" there with at least need bytes from it.
std::optional<uint32_t> peHeader(std::string_view h, size_t need) {
  if (h.size() < 64) return std::nullopt;
  // The DOS header is 64 bytes long and its last four give the PE header's offset; a value below
  // 64 would point back into the DOS header itself.
  uint32_t e = cli::DecodeLE32(h, 60);
  if (e < 64) return std::nullopt;
  // Added in 64 bits, because an offset near 2^32 plus need would wrap in 32 and pass the test.
  if (uint64_t(h.size()) < uint64_t(e) + need) return std::nullopt;
  // The explicit length 4 keeps the two NUL bytes in the comparison; a plain C string would end
  // after "PE".
  if (h.compare(e, 4, std::string_view("PE\0\0", 4)) != 0) return std::nullopt;
  return e;
}

bool peOK(std::string_view h) { return peHeader(h, 4).has_value(); }

bool isDLL(std::string_view h) {
  // 24 bytes are the 4 of the signature and the 20 of the COFF header. The characteristics are
  // that header's last field, at 4 + 18 = 22, and 0x2000 is the DLL flag.
  auto e = peHeader(h, 24);
  return e && (cli::DecodeLE16(h, *e + 22) & 0x2000) != 0;
}

// The byte after "ID3" is the tag's major version; 2 to 4 are accepted.
bool id3OK(std::string_view h) { return h.size() >= 4 && byteAt(h, 3) >= 2 && byteAt(h, 3) <= 4; }

// The byte after "BZh" is the block size digit, 1 to 9.
bool bzip2OK(std::string_view h) { return h.size() >= 4 && h[3] >= '1' && h[3] <= '9'; }

// The table is built on the first call and then shared by reference. Row order counts, because
// Detect stops at the first row that matches.
const std::vector<Format>& formats() {
  static const std::vector<Format> table = [] {
    std::vector<Format> t;
    auto row = [&t](std::string name, std::string mime, Exts exts, std::vector<std::vector<Mark>> sigs,
                    std::function<bool(std::string_view)> check = nullptr) {
      t.push_back(
          Format{std::move(name), std::move(mime), std::move(exts), std::move(sigs), std::move(check)});
    };
    row("JPEG", "image/jpeg", {"jpg", "jpeg", "jpe", "jfif"}, at0({hex("FF D8 FF")}));
    row("PNG", "image/png", {"png"}, at0({hex("89 50 4E 47 0D 0A 1A 0A")}));
    row("GIF", "image/gif", {"gif"}, at0({"GIF87a", "GIF89a"}));
    row("BMP", "image/bmp", {"bmp", "dib"}, at0({"BM"}), bmpOK);
    row("TIFF", "image/tiff", {"tif", "tiff"}, at0({hex("49 49 2A 00"), hex("4D 4D 00 2A")}));
    row("PSD", "image/vnd.adobe.photoshop", {"psd"}, at0({"8BPS"}));
    row("ICO", "image/x-icon", {"ico"}, at0({hex("00 00 01 00")}));
    row("JPEG XL", "image/jxl", {"jxl"}, at0({hex("FF 0A"), hex("00 00 00 0C 4A 58 4C 20 0D 0A 87 0A")}));
    row("MP3", "audio/mpeg", {"mp3"}, at0({"ID3"}), id3OK);
    row("FLAC", "audio/flac", {"flac"}, at0({"fLaC"}));
    row("Ogg", "audio/ogg", {"ogg", "oga", "opus"}, at0({"OggS"}));
    row("MIDI", "audio/midi", {"mid", "midi"}, at0({"MThd"}));
    // Two marks per alternative: the container tag at 0 and the form type at 8. The four bytes
    // between them hold a size and are not compared.
    row("AIFF", "audio/aiff", {"aif", "aiff", "aifc"},
        {{Mark{0, "FORM"}, Mark{8, "AIFF"}}, {Mark{0, "FORM"}, Mark{8, "AIFC"}}});
    row("FLV", "video/x-flv", {"flv"}, at0({hex("46 4C 56 01")}));
    row("MPEG", "video/mpeg", {"mpg", "mpeg", "mpe", "m2v", "m1v"},
        at0({hex("00 00 01 BA"), hex("00 00 01 B3")}));
    row("Windows Media (ASF)", "video/x-ms-asf", {"wmv", "wma", "asf"},
        at0({hex("30 26 B2 75 8E 66 CF 11 A6 D9 00 AA 00 62 CE 6C")}));
    row("RAR archive", "application/vnd.rar", {"rar"}, at0({hex("52 61 72 21 1A 07 00")}));
    row("RAR 5 archive", "application/vnd.rar", {"rar"}, at0({hex("52 61 72 21 1A 07 01 00")}));
    row("7-Zip archive", "application/x-7z-compressed", {"7z"}, at0({hex("37 7A BC AF 27 1C")}));
    row("gzip stream", "application/gzip", {"gz", "gzip", "tgz"}, at0({hex("1F 8B")}));
    row("bzip2 stream", "application/x-bzip2", {"bz2", "bzip2", "tbz2"}, at0({"BZh"}), bzip2OK);
    row("xz stream", "application/x-xz", {"xz", "txz"}, at0({hex("FD 37 7A 58 5A 00")}));
    row("Zstandard stream", "application/zstd", {"zst", "zstd", "tzst"}, at0({hex("28 B5 2F FD")}));
    row("tar archive", "application/x-tar", {"tar"}, {{Mark{257, "ustar"}}});
    row("LZ4 stream", "application/x-lz4", {"lz4"}, at0({hex("04 22 4D 18")}));
    row("CAB archive", "application/vnd.ms-cab-compressed", {"cab"}, at0({"MSCF"}));
    // The volume descriptors follow 16 sectors of 2048 bytes, and a type byte precedes the
    // identifier: 32768 + 1. The head must therefore hold at least 32774 bytes for this row to
    // match.
    row("ISO 9660 image", "application/x-iso9660-image", {"iso"}, {{Mark{32769, "CD001"}}});
    row("PDF", "application/pdf", {"pdf"}, at0({"%PDF-"}));
    row("PostScript", "application/postscript", {"ps", "eps", "ai"}, at0({"%!PS"}));
    row("RTF", "application/rtf", {"rtf"}, at0({"{\\rtf"}));
    row("Microsoft Office (legacy, OLE2)", "application/x-ole-storage",
        {"doc", "xls", "ppt", "msi", "dot", "xlt", "pps"}, at0({hex("D0 CF 11 E0 A1 B1 1A E1")}));
    row("ELF executable", "application/x-elf", {"elf", "so", "o", "bin", "ko"}, at0({hex("7F 45 4C 46")}));
    // "MZ" is just two letters, so peOK also demands a PE header where the DOS header points.
    row("Windows executable", "application/vnd.microsoft.portable-executable",
        {"exe", "dll", "sys", "scr", "cpl", "ocx"}, at0({"MZ"}), peOK);
    row("Mach-O binary", "application/x-mach-binary", {"macho", "dylib", "bundle", "o"},
        at0({hex("FE ED FA CE"), hex("CE FA ED FE"), hex("FE ED FA CF"), hex("CF FA ED FE")}));
    row("WebAssembly module", "application/wasm", {"wasm"}, at0({hex("00 61 73 6D 01 00 00 00")}));
    // The length 16 is given because the signature ends in a NUL byte, which a plain C string
    // would lose.
    row("SQLite 3 database", "application/vnd.sqlite3", {"sqlite", "sqlite3", "db"},
        at0({std::string("SQLite format 3\0", 16)}));
    row("QCOW2 disk image", "application/x-qemu-disk", {"qcow2"}, at0({hex("51 46 49 FB")}));
    row("TrueType font", "font/ttf", {"ttf"}, at0({hex("00 01 00 00")}));
    row("OpenType font", "font/otf", {"otf"}, at0({"OTTO"}));
    row("WOFF font", "font/woff", {"woff"}, at0({"wOFF"}));
    row("WOFF2 font", "font/woff2", {"woff2"}, at0({"wOF2"}));
    row("TrueType collection", "font/collection", {"ttc", "otc"}, at0({"ttcf"}));
    row("pcapng capture", "application/x-pcapng", {"pcapng"}, at0({hex("0A 0D 0D 0A")}));
    row("pcap capture", "application/vnd.tcpdump.pcap", {"pcap", "cap"},
        at0({hex("A1 B2 C3 D4"), hex("D4 C3 B2 A1"), hex("A1 B2 3C 4D"), hex("4D 3C B2 A1")}));
    return t;
  }();
  return table;
}

// ---- ZIP containers --------------------------------------------------------------------------

bool isZip(std::string_view h) {
  if (h.size() < 4 || h[0] != 'P' || h[1] != 'K') return false;
  // 3 and 4 begin a local file entry, 5 and 6 the end record that opens an archive without
  // entries, 7 and 8 the marker of a split archive.
  uint8_t a = byteAt(h, 2), b = byteAt(h, 3);
  return (a == 3 && b == 4) || (a == 5 && b == 6) || (a == 7 && b == 8);
}

// Only the start of a "mimetype" entry counts: the types it may name are shorter than this.
constexpr size_t kMimetypeRead = 128;

// Tells document formats apart by the entries inside the archive. When the directory cannot be
// read, or no known format fits, the answer is a plain ZIP archive.
Kind zipKind(ReaderAt& file, int64_t size) {
  Kind fallback = makeKind("ZIP archive", "application/zip", {"zip", "apk", "jar"});
  if (size <= 0) return fallback;

  std::string declared;
  bool word = false, excel = false, powerpoint = false, contentTypes = false;
  auto entries = ReadZipDirectory(file, size);
  if (!entries) return fallback;
  for (const ZipEntry& e : *entries) {
    std::string_view name(e.name);
    if (name == "mimetype") {
      // A later entry of that name replaces an earlier one; an unreadable one is skipped.
      if (auto start = ReadZipEntryStart(file, size, e, kMimetypeRead)) {
        // Trimmed because the type is compared whole for EPUB, where a trailing newline would
        // spoil the match.
        declared = std::string(cli::TrimUnicodeSpace(*start));
      }
    }
    if (startsWith(name, "word/")) word = true;
    if (startsWith(name, "xl/")) excel = true;
    if (startsWith(name, "ppt/")) powerpoint = true;
    if (name == "[Content_Types].xml") contentTypes = true;
  }

  // A declared type is looked at before the folder names, so it wins when an archive has both.
  if (declared == "application/epub+zip") {
    return makeKind("EPUB book", "application/epub+zip", {"epub"});
  }
  // Matching a prefix also takes variants such as the type ending in "text-template", and the
  // declared type is passed on as it stands.
  if (startsWith(declared, "application/vnd.oasis.opendocument.text")) {
    return makeKind("OpenDocument text (ODT)", declared, {"odt"});
  }
  if (startsWith(declared, "application/vnd.oasis.opendocument.spreadsheet")) {
    return makeKind("OpenDocument spreadsheet (ODS)", declared, {"ods"});
  }
  if (startsWith(declared, "application/vnd.oasis.opendocument.presentation")) {
    return makeKind("OpenDocument presentation (ODP)", declared, {"odp"});
  }
  // The folder alone is not enough: a ZIP that merely contains a folder named word stays a ZIP
  // archive without [Content_Types].xml beside it.
  if (contentTypes && word) {
    return makeKind("Word document (DOCX)",
                    "application/vnd.openxmlformats-officedocument.wordprocessingml.document", {"docx"});
  }
  if (contentTypes && excel) {
    return makeKind("Excel workbook (XLSX)",
                    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", {"xlsx"});
  }
  if (contentTypes && powerpoint) {
    return makeKind("PowerPoint presentation (PPTX)",
                    "application/vnd.openxmlformats-officedocument.presentationml.presentation", {"pptx"});
  }
  return fallback;
}

// ---- ISO base media, RIFF, EBML, audio frames, CA FE BA BE ------------------------------------

struct BrandKind {
  // Brands are four bytes long, so shorter ones carry their padding spaces, as in "qt  ".
  std::vector<std::string_view> brands;
  const char* name;
  const char* mime;
  std::initializer_list<const char*> exts;
};

std::optional<Kind> ftyp(std::string_view h) {
  // Layout of the first box: size in bytes 0 to 3, "ftyp" in 4 to 7, main brand in 8 to 11, minor
  // version in 12 to 15, compatible brands from 16 on.
  if (h.size() < 12 || h.compare(4, 4, "ftyp") != 0) return std::nullopt;
  std::vector<std::string_view> brands{h.substr(8, 4)};
  uint32_t box = cli::DecodeBE32(h, 0);
  // A size of 24 gives two compatible brands, at 16 and 20. The end is capped by the head, and a
  // size below 16 leaves the main brand alone.
  if (box > 15) {
    uint64_t end = std::min<uint64_t>(box, h.size());
    for (uint64_t off = 16; off + 4 <= end; off += 4) brands.push_back(h.substr(off, 4));
  }
  static const BrandKind rows[] = {
      {{"avif", "avis"}, "AVIF", "image/avif", {"avif", "avifs"}},
      {{"heic", "heix", "hevc", "hevm", "heis", "hevs"}, "HEIC", "image/heic", {"heic"}},
      {{"mif1", "msf1"}, "HEIF", "image/heif", {"heif", "hif"}},
      {{"M4A ", "M4B ", "M4P ", "F4A ", "F4B "}, "M4A audio", "audio/mp4", {"m4a", "m4b", "m4p"}},
      {{"qt  "}, "QuickTime movie", "video/quicktime", {"mov", "qt"}},
  };
  // The order of the rows decides, not the order of the brands: a file listing mif1 and then heic
  // is HEIC, because that row stands before HEIF.
  for (const BrandKind& row : rows) {
    for (std::string_view want : row.brands) {
      if (std::find(brands.begin(), brands.end(), want) != brands.end()) {
        return makeKind(row.name, row.mime, Exts(row.exts.begin(), row.exts.end()));
      }
    }
  }
  // Other brands count as MP4, so this function returns nothing only when there is no ftyp box.
  return makeKind("MP4 video", "video/mp4", {"mp4", "m4v"});
}

// Needs a head of at least 12 bytes, which Detect tests before calling; the form type stands after
// the tag and the size.
Kind riff(std::string_view h) {
  std::string_view form = h.substr(8, 4);
  if (form == "AVI ") return makeKind("AVI video", "video/x-msvideo", {"avi"});
  if (form == "WAVE") return makeKind("WAV audio", "audio/wav", {"wav", "wave"});
  if (form == "WEBP") return makeKind("WebP", "image/webp", {"webp"});
  return makeKind("RIFF container", "application/x-riff", {"riff"});
}

std::optional<Kind> ebml(std::string_view h) {
  static const std::string magic = hex("1A 45 DF A3");
  if (h.size() < 4 || h.compare(0, 4, magic) != 0) return std::nullopt;
  // The document type is searched for as plain text near the start instead of parsing the
  // elements; 4096 bytes bound the search.
  std::string_view window = h.substr(0, std::min<size_t>(h.size(), 4096));
  if (window.find("webm") != std::string_view::npos) {
    return makeKind("WebM video", "video/webm", {"webm"});
  }
  if (window.find("matroska") != std::string_view::npos) {
    return makeKind("Matroska video", "video/x-matroska", {"mkv", "mka", "mks"});
  }
  return makeKind("EBML file", "application/x-ebml", {});
}

// FF FE marks little-endian text, FE FF big-endian.
bool utf16BOM(std::string_view h) {
  return h.size() >= 2 &&
         ((byteAt(h, 0) == 0xFF && byteAt(h, 1) == 0xFE) || (byteAt(h, 0) == 0xFE && byteAt(h, 1) == 0xFF));
}

std::optional<Kind> mpegAudio(std::string_view h) {
  if (h.size() < 2 || byteAt(h, 0) != 0xFF) return std::nullopt;
  uint8_t b = byteAt(h, 1);
  // The mask F6 leaves out the version bit and the checksum bit, so F0, F1, F8 and F9 pass. The
  // two layer bits must be zero, which separates AAC from the MPEG layers below.
  if ((b & 0xF6) == 0xF0) return makeKind("AAC audio (ADTS)", "audio/aac", {"aac", "adts"});
  // Eleven sync bits and a non-zero layer: FB passes, with FB & 06 = 02. The D8 of a JPEG file
  // fails, as D8 & E0 is C0, and goes on to the signature table.
  if ((b & 0xE0) == 0xE0 && (b & 0x06) != 0) return makeKind("MP3", "audio/mpeg", {"mp3"});
  return std::nullopt;
}

std::optional<Kind> machoFatOrJava(std::string_view h) {
  static const std::string magic = hex("CA FE BA BE");
  if (h.size() < 4 || h.compare(0, 4, magic) != 0) return std::nullopt;
  if (h.size() >= 8) {
    // Both formats share the magic number. In a universal binary the next four bytes count the
    // architectures; in a Java class they hold the minor and major version, which starts at 45.
    // Java 8 reads as 52, above the limit of 20.
    uint32_t n = cli::DecodeBE32(h, 4);
    if (n >= 1 && n <= 20) {
      return makeKind("Mach-O universal binary", "application/x-mach-binary", {"macho"});
    }
  }
  return makeKind("Java class", "application/java-vm", {"class"});
}

// ---- The text family -------------------------------------------------------------------------

const Exts& textExts() {
  // Extensions that go with a plain-text result. json is among them although it has a test of its
  // own, because JSON above the size limit also ends up as plain text.
  static const Exts exts = {
      "txt",   "text",   "md",   "markdown", "csv",  "tsv",    "log",  "rst",   "org",  "adoc",       "json",
      "jsonl", "ndjson", "yaml", "yml",      "toml", "ini",    "cfg",  "conf",  "env",  "properties", "go",
      "c",     "h",      "cc",   "cpp",      "cxx",  "hpp",    "hxx",  "rs",    "py",   "rb",         "php",
      "java",  "kt",     "kts",  "swift",    "cs",   "fs",     "vb",   "lua",   "pl",   "pm",         "r",
      "jl",    "scala",  "dart", "ex",       "exs",  "erl",    "hs",   "js",    "mjs",  "cjs",        "ts",
      "tsx",   "jsx",    "vue",  "svelte",   "css",  "scss",   "sass", "less",  "sh",   "bash",       "zsh",
      "fish",  "bat",    "cmd",  "ps1",      "sql",  "tf",     "hcl",  "cmake", "diff", "patch",      "tex",
      "bib",   "srt",    "vtt",  "gpx",      "kml",  "geojson"};
  return exts;
}

Kind plainText() { return makeKind("Plain text", "text/plain", textExts()); }

// The head may end in the middle of a character, so up to three trailing bytes may be left out.
// With E2 82 at the end, k = 1 is passed over as a continuation byte and k = 2 finds the lead
// byte; the text before it must then be valid.
bool validUTF8Prefix(std::string_view b) {
  if (cli::ValidUTF8(b)) return true;
  size_t n = b.size();
  for (size_t k = 1; k <= 3 && k < n; ++k) {
    if ((byteAt(b, n - k) & 0xC0) != 0x80 && cli::ValidUTF8(b.substr(0, n - k))) return true;
  }
  return false;
}

bool textLike(std::string_view h) {
  if (h.empty()) return false;
  for (char ch : h) {
    uint8_t c = static_cast<uint8_t>(ch);
    // Of the control characters, 09 to 0D pass: tab, line feed, vertical tab, form feed and
    // carriage return. A single NUL or ESC rules text out.
    if (c <= 0x08 || (c >= 0x0E && c <= 0x1F) || c == 0x7F) return false;
  }
  return validUTF8Prefix(h);
}

// Cuts s up to and including the first occurrence of end; false when there is none.
bool cutThrough(std::string_view& s, std::string_view end) {
  // When end is missing, s is left untouched.
  size_t at = s.find(end);
  if (at == std::string_view::npos) return false;
  s.remove_prefix(at + end.size());
  return true;
}

// Skips the XML declaration, comments and the doctype, then expects the svg element to come first.
bool isSVG(std::string_view b) {
  std::string_view s = cli::TrimUnicodeSpace(b);
  for (;;) {
    // The comment test has to precede the "<!" test: a comment starts with "<!" as well, and
    // cutting at its first ">" could stop inside it. A construct that is not closed within b means
    // no SVG.
    if (startsWith(s, "<?xml")) {
      if (!cutThrough(s, "?>")) return false;
    } else if (startsWith(s, "<!--")) {
      if (!cutThrough(s, "-->")) return false;
    } else if (startsWith(s, "<!")) {
      if (!cutThrough(s, ">")) return false;
    } else {
      break;
    }
    s = cli::TrimUnicodeSpace(s);
  }
  if (s.size() < 4 || !cli::EqualFoldASCII(s.substr(0, 4), "<svg")) return false;
  if (s.size() == 4) return true;
  // The byte after the name must end it, so "<svgx" is refused; text that ends right after "<svg"
  // was accepted above.
  char c = s[4];
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>';
}

bool isHTML(std::string_view b) {
  // Only white space is skipped here, unlike in isSVG, so the doctype or html tag must come first.
  std::string_view s = cli::TrimUnicodeSpace(b);
  // The prefixes are ASCII, and no character outside ASCII lower-cases into one of their
  // letters, so ASCII lower-casing of the first 32 bytes decides the same.
  std::string head = cli::ToLowerASCII(s.substr(0, std::min<size_t>(s.size(), 32)));
  return startsWith(head, "<!doctype html") || startsWith(head, "<html");
}

bool validJSONText(std::string_view s) {
  if (startsWith(s, "\xEF\xBB\xBF")) s.remove_prefix(3);
  s = cli::TrimUnicodeSpace(s);
  // Only an object or an array counts. A lone number or string is valid JSON too, and a text file
  // holding just 42 would otherwise be reported as JSON.
  if (s.empty() || (s[0] != '{' && s[0] != '[')) return false;
  return data::ValidateJSON(s).has_value();
}

bool isJSON(ReaderAt& file, int64_t size, std::string_view head) {
  // The upper limit bounds the memory taken below, where the whole file is loaded.
  if (size < 1 || size > kMaxJSONSize) return false;
  // The head already holds a small file whole; for a larger one, its first visible byte already
  // tells whether reading the rest is worth it.
  if (static_cast<uint64_t>(size) == head.size()) return validJSONText(head);
  std::string_view lead = head;
  if (startsWith(lead, "\xEF\xBB\xBF")) lead.remove_prefix(3);
  lead = cli::TrimUnicodeSpace(lead);
  // A head with nothing but white space proves nothing either way, so such a file is still read.
  if (!lead.empty() && lead[0] != '{' && lead[0] != '[') return false;

  std::string text(static_cast<size_t>(size), '\0');
  auto got = readFull(file, 0, text.data(), text.size());
  // A failed or short read means "not JSON", and textKind goes on with its remaining tests.
  if (!got || *got != text.size()) return false;
  // A longer file than measured is not the file that was measured.
  char extra;
  auto more = file.ReadAt(size, &extra, 1);
  if (!more || *more != 0) return false;
  return validJSONText(text);
}

// b must begin with "#!", as two bytes are removed from the first line unchecked. A line with
// nothing after them gives a generic script without extensions.
Kind scriptKind(std::string_view b) {
  std::string_view line = b.substr(0, b.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line.remove_prefix(2);  // "#!"
  std::vector<std::string_view> words = fields(line);
  if (words.empty()) return makeKind("Script", "text/x-shellscript", {});
  auto base = [](std::string_view w) {
    // Both separators are cut at, so "/usr/bin/perl" and a path with backslashes each come down to
    // the program name.
    size_t at = w.find_last_of("/\\");
    return at == std::string_view::npos ? w : w.substr(at + 1);
  };
  std::string_view interp = base(words[0]);
  // In "#!/usr/bin/env python3" the first word names env, so the second names the interpreter.
  if (interp == "env" && words.size() > 1) interp = base(words[1]);
  if (interp == "node" || interp == "nodejs") {
    return makeKind("Node.js script", "text/javascript", {"js", "mjs", "cjs"});
  }
  if (interp == "perl") return makeKind("Perl script", "text/x-perl", {"pl", "pm"});
  if (interp == "ruby") return makeKind("Ruby script", "text/x-ruby", {"rb"});
  if (interp == "python" || interp == "python2" || interp == "python3" || interp == "pypy" ||
      interp == "pypy3") {
    return makeKind("Python script", "text/x-python", {"py"});
  }
  if (interp == "php") return makeKind("PHP script", "text/x-php", {"php"});
  return makeKind("Shell script", "text/x-shellscript", {"sh", "bash", "zsh", "ksh", "fish"});
}

Kind textKind(ReaderAt& file, int64_t size, std::string_view h) {
  if (utf16BOM(h)) return plainText();
  std::string_view b = h;
  if (startsWith(b, "\xEF\xBB\xBF")) b.remove_prefix(3);
  // SVG is tested before XML, because an SVG file may open with "<?xml" and would be taken for
  // general XML.
  if (isSVG(b)) return makeKind("SVG", "image/svg+xml", {"svg"});
  if (isHTML(b)) return makeKind("HTML", "text/html", {"html", "htm", "shtml"});
  if (startsWith(b, "<?xml")) {
    return makeKind("XML", "application/xml", {"xml", "xsd", "xsl", "xslt", "rss", "atom", "plist"});
  }
  // Gets h and not b: isJSON compares the head's length with the file size, which includes the
  // byte order mark, and removes the mark itself.
  if (isJSON(file, size, h)) return makeKind("JSON", "application/json", {"json", "geojson"});
  if (startsWith(b, "-----BEGIN")) {
    return makeKind("PEM key or certificate", "application/x-pem-file",
                    {"pem", "crt", "cer", "key", "csr", "pub"});
  }
  if (startsWith(b, "#!")) return scriptKind(b);
  return plainText();
}

bool looksLikeText(std::string_view h) {
  size_t control = 0;
  for (char ch : h) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) ++control;
  }
  // True when under 5 percent are control bytes: of 100 bytes, 4 pass (80 < 100) and 5 do not. An
  // empty head gives false.
  return control * 20 < h.size();
}

Kind unknownKind(std::string_view h) {
  return unknown(looksLikeText(h) ? "looks like text but is not valid UTF-8" : "looks like binary data");
}

}  // namespace

cli::Result<size_t> FdReaderAt::ReadAt(int64_t off, char* buf, size_t n) {
  ssize_t r = cli::ReadSomeAt(fd_, buf, n, off);
  if (r >= 0) return static_cast<size_t>(r);
  return cli::Fail(cli::Error::Path("read", "", errno));
}

cli::Result<size_t> StringReaderAt::ReadAt(int64_t off, char* buf, size_t n) {
  if (off < 0) return cli::Fail(cli::Error::Path("read", "", EINVAL));
  // An offset at or past the end reads as 0 bytes, like the end of a file. This test also keeps
  // the subtraction below from wrapping.
  if (static_cast<uint64_t>(off) >= data_.size()) return 0;
  size_t take = std::min(n, data_.size() - static_cast<size_t>(off));
  std::memcpy(buf, data_.data() + off, take);
  return take;
}

Kind Detect(ReaderAt& file, int64_t size, std::string_view head) {
  if (head.empty()) return unknown("the file is empty");
  if (isZip(head)) return zipKind(file, size);
  if (auto k = ftyp(head)) return *k;
  if (head.size() >= 12 && startsWith(head, "RIFF")) return riff(head);
  if (auto k = ebml(head)) return *k;
  if (utf16BOM(head)) {
    Kind k = plainText();
    k.text = true;
    return k;
  }
  if (auto k = mpegAudio(head)) return *k;
  if (auto k = machoFatOrJava(head)) return *k;
  for (const Format& f : formats()) {
    if (!f.match(head)) continue;
    Kind k = makeKind(f.name, f.mime, f.exts);
    if (k.name == "Windows executable" && isDLL(head)) k.name = "Windows executable (DLL)";
    return k;
  }
  if (textLike(head)) {
    Kind k = textKind(file, size, head);
    k.text = true;
    return k;
  }
  Kind k = unknownKind(head);
  k.text = looksLikeText(head) && std::memchr(head.data(), 0, head.size()) == nullptr;
  return k;
}

// Cuts the head at kHeadSize but hands over all the data as the file, so ZIP directories and
// longer JSON beyond the head are still reached.
Kind DetectBytes(std::string_view data) {
  StringReaderAt file(data);
  return Detect(file, static_cast<int64_t>(data.size()), data.substr(0, std::min(data.size(), kHeadSize)));
}

// Counts rows, not signatures: a format with several alternatives counts once, and kinds found
// outside the table are not included.
size_t SignatureRows() { return formats().size(); }

}  // namespace brindle::content
