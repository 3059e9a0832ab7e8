#include "content/detect.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "content/filetype.h"
#include "content/zip_writer.h"
#include "support/testutil.h"

namespace brindle::content {
namespace {

using testing::TempDir;

// Takes ints so that values above 0x7F can be listed without a narrowing error where char is
// signed. Zero bytes are kept, which a plain string literal converted to std::string would lose by
// ending at the first one.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Lowest byte first: 54 becomes 36 00 00 00 in hex. The top byte needs no mask because v is
// unsigned and the shift fills with zeros.
std::string le32(uint32_t v) {
  return bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}
std::string be32(uint32_t v) {
  return bytes({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
}

// A ZIP archive with the given entries (stored when store is set).
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries, bool store = false) {
  testing::ZipOptions o;
  o.store = store;
  return testing::WriteZip(entries, o);
}

// Padding so that short samples pass the size checks of their rows.
std::string padded(std::string head, size_t n = 64) {
  // Only ever lengthens: a head that already has n bytes or more is returned as it is. The PE and
  // tar samples rely on the exact length to place the field that follows.
  if (head.size() < n) head.append(n - head.size(), '\0');
  return head;
}

TEST(Detect, SignatureTableRowByRow) {
  // Pins the size of the table, so adding or removing a row fails here until the number, and with
  // it the list of samples, has been looked at. There are more samples than rows, since one format
  // may appear with several signatures.
  EXPECT_EQ(SignatureRows(), 44u);
  // A 14-byte BMP file header: the mark, the file size, four reserved zero bytes, and the pixel
  // offset 54 at byte 10.
  std::string bmp = "BM" + le32(1234) + le32(0) + le32(54);
  // The 32-bit value at byte 60 says where the PE header starts. Padding to 60 plus the 4-byte
  // value gives 64, which is exactly where the PE mark is appended. The 20 zero bytes after it
  // stand for the file header, so no DLL flag is set.
  std::string pe = padded("MZ", 60) + le32(64) + "PE" + bytes({0, 0}) + std::string(20, '\0');
  // The ustar mark sits at byte 257, behind the name and other header fields, so the sample is
  // padded to that length first.
  std::string tar = padded("name", 257) + "ustar" + std::string(300, '\0');
  // The mark CD001 starts at byte 32769, far deeper than the other signatures here. This sample is
  // therefore 32774 bytes long.
  std::string iso = std::string(32769, '\0') + "CD001";
  struct Case {
    std::string head;
    std::string name;
    std::string mime;
  };
  const std::vector<Case> cases = {
      {bytes({0xFF, 0xD8, 0xFF, 0xE0}), "JPEG", "image/jpeg"},
      {bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), "PNG", "image/png"},
      {"GIF87a", "GIF", "image/gif"},
      {"GIF89a", "GIF", "image/gif"},
      {bmp, "BMP", "image/bmp"},
      {bytes({0x49, 0x49, 0x2A, 0}), "TIFF", "image/tiff"},
      {bytes({0x4D, 0x4D, 0, 0x2A}), "TIFF", "image/tiff"},
      {"8BPS", "PSD", "image/vnd.adobe.photoshop"},
      {bytes({0, 0, 1, 0, 1, 0}), "ICO", "image/x-icon"},
      {bytes({0xFF, 0x0A}), "JPEG XL", "image/jxl"},
      {bytes({0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A}), "JPEG XL", "image/jxl"},
      {bytes({'I', 'D', '3', 4, 0}), "MP3", "audio/mpeg"},
      {"fLaC", "FLAC", "audio/flac"},
      {"OggS", "Ogg", "audio/ogg"},
      {"MThd", "MIDI", "audio/midi"},
      {"FORM" + be32(4) + "AIFF", "AIFF", "audio/aiff"},
      {"FORM" + be32(4) + "AIFC", "AIFF", "audio/aiff"},
      {bytes({'F', 'L', 'V', 1}), "FLV", "video/x-flv"},
      {bytes({0, 0, 1, 0xBA}), "MPEG", "video/mpeg"},
      {bytes({0, 0, 1, 0xB3}), "MPEG", "video/mpeg"},
      {bytes({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0, 0xAA, 0, 0x62, 0xCE, 0x6C}),
       "Windows Media (ASF)", "video/x-ms-asf"},
      {bytes({'R', 'a', 'r', '!', 0x1A, 7, 0}), "RAR archive", "application/vnd.rar"},
      {bytes({'R', 'a', 'r', '!', 0x1A, 7, 1, 0}), "RAR 5 archive", "application/vnd.rar"},
      {bytes({'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}), "7-Zip archive", "application/x-7z-compressed"},
      {bytes({0x1F, 0x8B, 8}), "gzip stream", "application/gzip"},
      {"BZh9", "bzip2 stream", "application/x-bzip2"},
      {bytes({0xFD, '7', 'z', 'X', 'Z', 0}), "xz stream", "application/x-xz"},
      {bytes({0x28, 0xB5, 0x2F, 0xFD}), "Zstandard stream", "application/zstd"},
      {tar, "tar archive", "application/x-tar"},
      {bytes({4, 0x22, 0x4D, 0x18}), "LZ4 stream", "application/x-lz4"},
      {"MSCF" + std::string(4, '\0'), "CAB archive", "application/vnd.ms-cab-compressed"},
      {iso, "ISO 9660 image", "application/x-iso9660-image"},
      {"%PDF-1.4\n", "PDF", "application/pdf"},
      {"%!PS-Adobe-3.0\n", "PostScript", "application/postscript"},
      {"{\\rtf1\\ansi}", "RTF", "application/rtf"},
      {bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}), "Microsoft Office (legacy, OLE2)",
       "application/x-ole-storage"},
      {bytes({0x7F, 'E', 'L', 'F', 2, 1, 1}), "ELF executable", "application/x-elf"},
      {pe, "Windows executable", "application/vnd.microsoft.portable-executable"},
      {bytes({0xFE, 0xED, 0xFA, 0xCE}), "Mach-O binary", "application/x-mach-binary"},
      {bytes({0xCE, 0xFA, 0xED, 0xFE}), "Mach-O binary", "application/x-mach-binary"},
      {bytes({0xFE, 0xED, 0xFA, 0xCF}), "Mach-O binary", "application/x-mach-binary"},
      {bytes({0xCF, 0xFA, 0xED, 0xFE}), "Mach-O binary", "application/x-mach-binary"},
      {bytes({0, 'a', 's', 'm', 1, 0, 0, 0}), "WebAssembly module", "application/wasm"},
      {std::string("SQLite format 3\0", 16) + "xx", "SQLite 3 database", "application/vnd.sqlite3"},
      {bytes({'Q', 'F', 'I', 0xFB}), "QCOW2 disk image", "application/x-qemu-disk"},
      {bytes({0, 1, 0, 0, 0, 0x10}), "TrueType font", "font/ttf"},
      {"OTTO", "OpenType font", "font/otf"},
      {"wOFF", "WOFF font", "font/woff"},
      {"wOF2", "WOFF2 font", "font/woff2"},
      {"ttcf", "TrueType collection", "font/collection"},
      {bytes({0x0A, 0x0D, 0x0D, 0x0A}), "pcapng capture", "application/x-pcapng"},
      {bytes({0xA1, 0xB2, 0xC3, 0xD4}), "pcap capture", "application/vnd.tcpdump.pcap"},
      {bytes({0xD4, 0xC3, 0xB2, 0xA1}), "pcap capture", "application/vnd.tcpdump.pcap"},
      {bytes({0xA1, 0xB2, 0x3C, 0x4D}), "pcap capture", "application/vnd.tcpdump.pcap"},
      {bytes({0x4D, 0x3C, 0xB2, 0xA1}), "pcap capture", "application/vnd.tcpdump.pcap"},
  };
  for (const Case& c : cases) {
    Kind k = DetectBytes(c.head);
    // Prints the first 16 bytes on failure, because several samples share a name and the name
    // alone would not tell which one failed.
    EXPECT_EQ(k.name, c.name) << ::testing::PrintToString(c.head.substr(0, 16));
    EXPECT_EQ(k.mime, c.mime) << c.name;
    // A reason is given only when nothing was recognised, so it has to be empty for each of these
    // samples.
    EXPECT_TRUE(k.explain.empty()) << c.name;
  }
  Kind jpeg = DetectBytes(bytes({0xFF, 0xD8, 0xFF}));
  // The comparison covers the order of the extensions as well as their content.
  EXPECT_EQ(jpeg.exts, (std::vector<std::string>{"jpg", "jpeg", "jpe", "jfif"}));
  Kind elf = DetectBytes(bytes({0x7F, 'E', 'L', 'F'}));
  EXPECT_EQ(elf.exts, (std::vector<std::string>{"elf", "so", "o", "bin", "ko"}));
}

TEST(Detect, RowChecksRejectLookAlikes) {
  // A signature that runs past the end of the head does not match.
  EXPECT_NE(DetectBytes("%PDF").name, "PDF");
  // BMP: reserved bytes must be zero and the pixel offset in range.
  std::string bmp = "BM" + le32(100) + le32(0) + le32(54);
  // The unchanged header passes first, so that each rejection below can be put down to the one
  // field that differs.
  EXPECT_EQ(DetectBytes(bmp).name, "BMP");
  EXPECT_EQ(DetectBytes("BM" + le32(100) + le32(1) + le32(54)).name, "");
  EXPECT_EQ(DetectBytes("BM" + le32(100) + le32(0) + le32(25)).name, "");
  // The upper limit for the pixel offset is inclusive: 0x40000000 passes and one more fails. At
  // the lower end 54 passes and 25 fails.
  EXPECT_EQ(DetectBytes("BM" + le32(100) + le32(0) + le32(0x40000000)).name, "BMP");
  EXPECT_EQ(DetectBytes("BM" + le32(100) + le32(0) + le32(0x40000001)).name, "");
  EXPECT_EQ(DetectBytes("BM" + le32(0) + le32(0)).name, "");  // 10 bytes: too short
  // ID3 needs a major version of 2, 3 or 4.
  EXPECT_EQ(DetectBytes(bytes({'I', 'D', '3', 2})).name, "MP3");
  // The rejected sample ends in a control byte, so it does not pass as text either and stays
  // unnamed. The bare three letters below have no version byte and are ordinary text.
  EXPECT_EQ(DetectBytes(bytes({'I', 'D', '3', 5})).name, "");
  EXPECT_EQ(DetectBytes("ID3").name, "Plain text");
  // bzip2 needs a block size digit.
  EXPECT_EQ(DetectBytes("BZh1").name, "bzip2 stream");
  // Here the rejected bytes are all printable, so detection goes on to the text checks and ends
  // there.
  EXPECT_EQ(DetectBytes("BZh0").name, "Plain text");
  EXPECT_EQ(DetectBytes("BZh").name, "Plain text");
}

TEST(Detect, WindowsExecutables) {
  // Builds an executable whose PE header starts at byte e. The 4-byte mark and 18 zero bytes come
  // before the characteristics, which therefore lie at e + 22, low byte first. The offset must be
  // at least 64, because a smaller one would make the first resize cut away the offset field
  // itself. The last resize can only lengthen the sample to total.
  auto pe = [](uint32_t e, uint16_t characteristics, size_t total) {
    std::string h = padded("MZ", 60) + le32(e);
    h.resize(e, '\0');
    h += std::string("PE\0\0", 4);
    h += std::string(18, '\0');
    h += bytes({characteristics & 0xFF, characteristics >> 8});
    h.resize(std::max(h.size(), total), '\0');
    return h;
  };
  EXPECT_EQ(DetectBytes(pe(128, 0x0102, 256)).name, "Windows executable");
  // Differs from the sample above only in bit 0x2000 of the characteristics, the flag that marks a
  // DLL.
  Kind dll = DetectBytes(pe(128, 0x2102, 256));
  EXPECT_EQ(dll.name, "Windows executable (DLL)");
  EXPECT_EQ(dll.mime, "application/vnd.microsoft.portable-executable");
  EXPECT_EQ(dll.exts, (std::vector<std::string>{"exe", "dll", "sys", "scr", "cpl", "ocx"}));
  // "MZ" without a PE header is not an executable.
  EXPECT_EQ(DetectBytes("MZ this is just text").name, "Plain text");
  // The offset 32 lies inside the head but points at zero padding, so no PE mark is found there.
  // The zero bytes also keep the sample from counting as text.
  EXPECT_EQ(DetectBytes(padded("MZ", 60) + le32(32) + std::string(64, '\0')).name, "");
  // A header offset past the head.
  EXPECT_EQ(DetectBytes(padded("MZ", 60) + le32(4096) + std::string(64, '\0')).name, "");
  // The PE signature fits but the characteristics do not: an executable, not a DLL.
  std::string cut = pe(64, 0x2000, 0).substr(0, 64 + 8);
  // The sample is cut to 72 bytes. The mark at 64 to 67 survives, but the characteristics at 86
  // and 87 are gone, so the DLL flag cannot be read even though it was set.
  EXPECT_EQ(DetectBytes(cut).name, "Windows executable");
}

TEST(Detect, EmptyAndUnknownReasons) {
  Kind empty = DetectBytes("");
  EXPECT_EQ(empty.name, "");
  EXPECT_EQ(empty.mime, "");
  EXPECT_TRUE(empty.exts.empty());
  EXPECT_EQ(empty.explain, "the file is empty");

  // The share of control bytes decides between the two reasons. One zero byte in 20, or 5 percent,
  // counts as binary, while one in 21, about 4.8 percent, is still described as text. The insert
  // at position 5 brings the 19 letters to exactly 20 bytes.
  std::string twenty = std::string(19, 'a');
  twenty.insert(5, 1, '\0');
  ASSERT_EQ(twenty.size(), 20u);
  EXPECT_EQ(DetectBytes(twenty).explain, "looks like binary data");
  std::string twentyOne = twenty + "b";
  EXPECT_EQ(DetectBytes(twentyOne).explain, "looks like text but is not valid UTF-8");
  // Valid UTF-8 holding a DEL byte is not text.
  Kind del = DetectBytes("caf\xC3\xA9 \x7F ok");
  EXPECT_EQ(del.name, "");
  EXPECT_EQ(del.explain, "looks like text but is not valid UTF-8");
  // Invalid UTF-8 well before the end.
  EXPECT_EQ(DetectBytes("abc\xFF"
                        "defghijk")
                .explain,
            "looks like text but is not valid UTF-8");
  EXPECT_EQ(DetectBytes(std::string(64, '\x01')).explain, "looks like binary data");
}

TEST(Detect, ZipContainers) {
  // A few bytes of signature are enough for the plain verdict. There is no directory to read in
  // these three samples, so none of the finer container types can be found.
  EXPECT_EQ(DetectBytes(bytes({'P', 'K', 3, 4})).name, "ZIP archive");
  EXPECT_EQ(DetectBytes(bytes({'P', 'K', 5, 6})).name, "ZIP archive");
  EXPECT_EQ(DetectBytes(bytes({'P', 'K', 7, 8, 0, 0})).name, "ZIP archive");
  Kind zip = DetectBytes(makeZip({{"a.txt", "hello"}}));
  EXPECT_EQ(zip.name, "ZIP archive");
  EXPECT_EQ(zip.mime, "application/zip");
  EXPECT_EQ(zip.exts, (std::vector<std::string>{"zip", "apk", "jar"}));

  // An Office folder name alone is not enough: without the [Content_Types].xml entry the archive
  // stays a plain ZIP.
  EXPECT_EQ(DetectBytes(makeZip({{"word/document.xml", "<w/>"}})).name, "ZIP archive");
  Kind docx = DetectBytes(makeZip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", "<w/>"}}));
  EXPECT_EQ(docx.name, "Word document (DOCX)");
  EXPECT_EQ(docx.mime, "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_EQ(docx.exts, std::vector<std::string>{"docx"});
  // The marks may come in any order.
  EXPECT_EQ(DetectBytes(makeZip({{"xl/workbook.xml", "x"}, {"[Content_Types].xml", "t"}})).name,
            "Excel workbook (XLSX)");
  EXPECT_EQ(DetectBytes(makeZip({{"[Content_Types].xml", "t"}, {"ppt/slides/s1.xml", "p"}})).name,
            "PowerPoint presentation (PPTX)");
  // Marks are case-sensitive.
  EXPECT_EQ(DetectBytes(makeZip({{"[Content_Types].xml", "t"}, {"Word/document.xml", "w"}})).name,
            "ZIP archive");
  // Word wins over Excel when both are present.
  EXPECT_EQ(DetectBytes(makeZip({{"[Content_Types].xml", "t"}, {"xl/a", "x"}, {"word/a", "w"}})).name,
            "Word document (DOCX)");

  // Written without compression here, as EPUB readers expect of this entry. The spreadsheet sample
  // below uses the default instead, so both ways of storing the declared type are covered.
  Kind epub = DetectBytes(makeZip({{"mimetype", "application/epub+zip"}, {"OEBPS/a.xhtml", "x"}}, true));
  EXPECT_EQ(epub.name, "EPUB book");
  EXPECT_EQ(epub.exts, std::vector<std::string>{"epub"});
  // The declared type is trimmed, so the line break is dropped. The template suffix does not
  // change the name or the extension, but it is kept in the MIME type.
  Kind odt = DetectBytes(makeZip({{"mimetype", "application/vnd.oasis.opendocument.text-template\n"}}, true));
  EXPECT_EQ(odt.name, "OpenDocument text (ODT)");
  EXPECT_EQ(odt.mime, "application/vnd.oasis.opendocument.text-template");
  EXPECT_EQ(odt.exts, std::vector<std::string>{"odt"});
  Kind ods = DetectBytes(makeZip({{"mimetype", " application/vnd.oasis.opendocument.spreadsheet "}}));
  EXPECT_EQ(ods.name, "OpenDocument spreadsheet (ODS)");
  EXPECT_EQ(ods.mime, "application/vnd.oasis.opendocument.spreadsheet");
  EXPECT_EQ(DetectBytes(makeZip({{"mimetype", "application/vnd.oasis.opendocument.presentation"}})).name,
            "OpenDocument presentation (ODP)");
  // The declared type beats the Office marks.
  EXPECT_EQ(
      DetectBytes(
          makeZip({{"mimetype", "application/epub+zip"}, {"[Content_Types].xml", "t"}, {"word/x", "w"}}))
          .name,
      "EPUB book");
  // Only the first 128 bytes of the entry count.
  EXPECT_EQ(DetectBytes(makeZip({{"mimetype", "application/epub+zip" + std::string(108, ' ') + "x"}})).name,
            "EPUB book");
  // The EPUB type is 20 characters long. With 108 spaces the x is byte 129 and goes unread, so
  // trimming leaves a clean type. With 107 spaces it is byte 128, the last one read, and the type
  // no longer matches.
  EXPECT_EQ(DetectBytes(makeZip({{"mimetype", "application/epub+zip" + std::string(107, ' ') + "x"}})).name,
            "ZIP archive");
  // The EPUB type has to match as a whole; a longer word that merely starts with it is not
  // accepted, unlike the OpenDocument types with their template suffix.
  EXPECT_EQ(DetectBytes(makeZip({{"mimetype", "application/epub+zipx"}})).name, "ZIP archive");
  // A damaged directory falls back to a plain ZIP verdict.
  std::string broken = makeZip({{"[Content_Types].xml", "t"}, {"word/document.xml", "w"}});
  // An archive closes with its end-of-directory record of at least 22 bytes, so dropping 10 bytes
  // damages that record and leaves the entries and the leading signature intact.
  broken.resize(broken.size() - 10);
  EXPECT_EQ(DetectBytes(broken).name, "ZIP archive");
}

// Renames every "mimetypf" to "mimetype" in the archive's bytes (local headers and directory), so
// that the archive holds two entries of that name, as archivers refuse to write them.
std::string twoMimetypes(std::string zip) {
  // Each pass changes the final f of one match to e, so that match is not found again and the loop
  // ends. Both names have 8 letters, which keeps all sizes and offsets in the archive valid. File
  // contents holding the word would be changed too.
  for (size_t at; (at = zip.find("mimetypf")) != std::string::npos;) zip[at + 7] = 'e';
  return zip;
}

TEST(Detect, ZipMimetypeEntries) {
  // A later "mimetype" entry replaces an earlier one.
  std::string both = twoMimetypes(makeZip(
      {{"mimetype", "application/epub+zip"}, {"mimetypf", "application/vnd.oasis.opendocument.text"}}, true));
  EXPECT_EQ(DetectBytes(both).name, "OpenDocument text (ODT)");
  // An entry that cannot be opened (encrypted, no password) leaves the declared type as it was.
  testing::ZipOptions enc;
  // Encrypts only the second entry, the one that won in the check above. With it unreadable, the
  // EPUB type from the first entry has to stand.
  enc.encryptLast = true;
  EXPECT_EQ(
      DetectBytes(twoMimetypes(testing::WriteZip({{"mimetype", "application/epub+zip"},
                                                  {"mimetypf", "application/vnd.oasis.opendocument.text"}},
                                                 enc)))
          .name,
      "EPUB book");
}

TEST(Detect, ZipThroughAnOpenFile) {
  TempDir dir;
  std::string path = dir.Write("doc.bin", makeZip({{"[Content_Types].xml", "t"}, {"word/a", "w"}}));
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string data = testing::ReadBytes(path);
  FdReaderAt file(fd);
  // The archive is small, so its whole content serves as the head. The reader is a real file
  // descriptor here, which covers reading the directory from disk instead of from memory.
  EXPECT_EQ(Detect(file, static_cast<int64_t>(data.size()), data).name, "Word document (DOCX)");
  close(fd);
}

// Builds an ftyp box followed by an empty 8-byte free box. The layout is size, type, major brand,
// minor version, then the compatible brands from byte 16 on, 4 bytes each. With size 0 the true
// length is computed, so two brands give 24. Any other value is written into the size field as
// given while the bytes stay the same, which lets a test make a box claim too little or too much.
// Brands must be exactly 4 characters, or everything after them shifts.
std::string ftypBox(const std::string& major, const std::vector<std::string>& compatible, uint32_t size = 0,
                    const std::string& minor = std::string(4, '\0')) {
  uint32_t n = size ? size : static_cast<uint32_t>(16 + 4 * compatible.size());
  std::string s = be32(n) + "ftyp" + major + minor;
  for (const auto& b : compatible) s += b;
  return s + be32(8) + "free";
}

TEST(Detect, IsoBaseMediaBrands) {
  // The brand mif1 is shared by both samples. The more specific heic decides the first one, and
  // only without it does the general HEIF verdict remain.
  EXPECT_EQ(DetectBytes(ftypBox("mif1", {"mif1", "heic"})).name, "HEIC");
  EXPECT_EQ(DetectBytes(ftypBox("mif1", {"mif1", "miaf"})).name, "HEIF");
  EXPECT_EQ(DetectBytes(ftypBox("heic", {"mif1", "avif"})).name, "AVIF");  // table order decides
  EXPECT_EQ(DetectBytes(ftypBox("isom", {"isom", "avc1"})).name, "MP4 video");
  // An unknown brand is no failure: a file with an ftyp box falls back to MP4 video.
  EXPECT_EQ(DetectBytes(ftypBox("zzzz", {})).mime, "video/mp4");
  EXPECT_EQ(DetectBytes(ftypBox("M4A ", {"M4A ", "mp42", "isom"})).name, "M4A audio");
  EXPECT_EQ(DetectBytes(ftypBox("F4B ", {})).mime, "audio/mp4");
  // Brands are compared over all 4 bytes, so a zero byte in place of the trailing space is a
  // different, unknown brand.
  EXPECT_EQ(DetectBytes(ftypBox(std::string("M4A\0", 4), {})).name, "MP4 video");
  Kind mov = DetectBytes(ftypBox("qt  ", {"qt  "}));
  EXPECT_EQ(mov.name, "QuickTime movie");
  EXPECT_EQ(mov.exts, (std::vector<std::string>{"mov", "qt"}));
  // The minor version is never a brand.
  EXPECT_EQ(DetectBytes(ftypBox("isom", {}, 0, "heic")).name, "MP4 video");
  // Brands past the box size are not brands.
  EXPECT_EQ(DetectBytes(ftypBox("isom", {"isom", "heic"}, 20)).name, "MP4 video");
  // The brand heic occupies bytes 20 to 23. A box size of 20 ends just before it, and 24 just
  // includes it.
  EXPECT_EQ(DetectBytes(ftypBox("isom", {"isom", "heic"}, 24)).name, "HEIC");
  // A box size below 16 means only the major brand counts.
  EXPECT_EQ(DetectBytes(ftypBox("isom", {"heic"}, 15)).name, "MP4 video");
  // A box that claims more than the head holds stops at the head.
  std::string big = ftypBox("isom", {"avif"}, 100000);
  // The first compatible brand lies at bytes 16 to 19. A head of 18 bytes holds only half of it,
  // so it is ignored; a head of 20 bytes holds it completely.
  EXPECT_EQ(DetectBytes(big.substr(0, 18)).name, "MP4 video");
  EXPECT_EQ(DetectBytes(big.substr(0, 20)).name, "AVIF");
}

TEST(Detect, RiffEbmlAudioAndCafebabe) {
  // The form type sits at bytes 8 to 11, after the mark and a 4-byte length. The length of 100
  // does not match the short sample, and the verdict does not depend on it.
  auto riff = [](const std::string& form) { return "RIFF" + le32(100) + form + "data"; };
  EXPECT_EQ(DetectBytes(riff("AVI ")).name, "AVI video");
  EXPECT_EQ(DetectBytes(riff("WAVE")).name, "WAV audio");
  Kind webp = DetectBytes(riff("WEBP"));
  EXPECT_EQ(webp.name, "WebP");
  EXPECT_EQ(webp.mime, "image/webp");
  // An unknown form still gets the general container name, so the RIFF mark is not lost.
  EXPECT_EQ(DetectBytes(riff("ABCD")).name, "RIFF container");
  EXPECT_EQ(DetectBytes("RIFF" + le32(1) + "WAV").name, "");  // 11 bytes: too short

  std::string ebml = bytes({0x1A, 0x45, 0xDF, 0xA3});
  EXPECT_EQ(DetectBytes(ebml + "\x42\x82\x84webm").name, "WebM video");
  EXPECT_EQ(DetectBytes(ebml + "\x42\x82\x88matroska").name, "Matroska video");
  // The mark and the padding take 4094 bytes, so webm covers bytes 4094 to 4097 and straddles the
  // search limit of 4096.
  Kind plain = DetectBytes(ebml + std::string(4090, '\0') + "webm");
  EXPECT_EQ(plain.name, "EBML file");  // "webm" ends past the first 4096 bytes
  EXPECT_TRUE(plain.exts.empty());

  // A leading UTF-16 byte order mark is enough for a text verdict, even though zero bytes follow
  // and the length is odd.
  EXPECT_EQ(DetectBytes(bytes({0xFF, 0xFE, 0, 0, 0xFF})).name, "Plain text");
  EXPECT_EQ(DetectBytes(bytes({0xFE, 0xFF, 0, 'a'})).exts.size(), 83u);
  // Frame headers are told apart by bits in the second byte. With 0xF1 and 0xF9 the top four bits
  // are set and the two layer bits (mask 0x06) are zero, which means ADTS. With 0xFB and 0xE2 the
  // layer bits are not zero, which means MPEG audio. 0xE0 has no layer bits and lacks the fourth
  // sync bit, so it is neither.
  EXPECT_EQ(DetectBytes(bytes({0xFF, 0xF1, 0x50, 0x80})).name, "AAC audio (ADTS)");
  EXPECT_EQ(DetectBytes(bytes({0xFF, 0xF9, 0x50, 0x80})).name, "AAC audio (ADTS)");
  EXPECT_EQ(DetectBytes(bytes({0xFF, 0xFB, 0x90, 0x64})).name, "MP3");
  EXPECT_EQ(DetectBytes(bytes({0xFF, 0xE2, 0x90, 0x64})).name, "MP3");
  EXPECT_EQ(DetectBytes(bytes({0xFF, 0xE0, 0x90, 0x64})).name, "");  // no layer bits
  // 0xD8 does not have its top three bits set, so the same leading 0xFF is not taken for an audio
  // frame.
  EXPECT_EQ(DetectBytes(bytes({0xFF, 0xD8, 0xFF, 0xDB})).name, "JPEG");

  // Both formats start with the same 4 bytes. The big-endian number after them is the architecture
  // count in a universal binary but the version in a Java class, so small counts such as 2 and 20
  // mean Mach-O and 0x34, or 52, means Java. A zero or incomplete number also ends as a Java
  // class.
  EXPECT_EQ(DetectBytes(bytes({0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 2})).name, "Mach-O universal binary");
  EXPECT_EQ(DetectBytes(bytes({0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 20})).name, "Mach-O universal binary");
  Kind java = DetectBytes(bytes({0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 0x34}));
  EXPECT_EQ(java.name, "Java class");
  EXPECT_EQ(java.exts, std::vector<std::string>{"class"});
  EXPECT_EQ(DetectBytes(bytes({0xCA, 0xFE, 0xBA, 0xBE})).name, "Java class");
  EXPECT_EQ(DetectBytes(bytes({0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0})).name, "Java class");
  EXPECT_EQ(DetectBytes(bytes({0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 0})).name, "Java class");
}

TEST(Detect, IsoImageMarkAtTheEndOfTheHead) {
  std::string iso = std::string(32769, '\0') + "CD001";
  // The head is just long enough for the mark: 32769 bytes before it plus its 5 letters make
  // 32774. A smaller head size would make ISO images undetectable.
  ASSERT_EQ(iso.size(), kHeadSize);
  EXPECT_EQ(DetectBytes(iso).name, "ISO 9660 image");
  EXPECT_EQ(DetectBytes(iso + std::string(100000, '\0')).name, "ISO 9660 image");
  // One byte less cuts the mark, and what is left is almost entirely zero bytes.
  EXPECT_EQ(DetectBytes(iso.substr(0, iso.size() - 1)).explain, "looks like binary data");
}

TEST(Detect, JsonSizeLimitsAndShape) {
  // Makes a valid object of exactly n bytes. The opening takes 6 bytes and the closing 2, so the
  // rest is filled with x. n must be at least 8, or the unsigned subtraction would wrap around to
  // a huge count.
  auto jsonOfSize = [](size_t n) {
    std::string s = "{\"a\":\"";
    s.append(n - s.size() - 2, 'x');
    s += "\"}";
    return s;
  };
  // The limit is inclusive: 4194304 bytes are still parsed as JSON. One byte more is not, and the
  // sample is reported as text although it is just as valid.
  std::string exact = jsonOfSize(4194304);
  ASSERT_EQ(exact.size(), static_cast<size_t>(kMaxJSONSize));
  Kind k = DetectBytes(exact);
  EXPECT_EQ(k.name, "JSON");
  EXPECT_EQ(k.mime, "application/json");
  EXPECT_EQ(k.exts, (std::vector<std::string>{"json", "geojson"}));
  EXPECT_EQ(DetectBytes(jsonOfSize(4194305)).name, "Plain text");

  struct Case {
    std::string text;
    std::string name;
  };
  // Only an object or an array counts as JSON; a lone number or string is valid JSON but is taken
  // as text. The value must also fill the whole input, apart from a byte order mark and white
  // space around it. Syntax is strict: leading zeros, trailing commas and single quotes are
  // refused.
  const std::vector<Case> cases = {
      {"{", "Plain text"},
      {"[1, 2, {\"b\": null}]\n", "JSON"},
      {"\xEF\xBB\xBF{\"a\": 1}", "JSON"},
      {"  \n\t{\"a\": true}\r\n  ", "JSON"},
      {"\xC2\xA0{\"a\": 1}\xE2\x80\xA8", "JSON"},  // Unicode white space around
      {"42", "Plain text"},
      {"\"text\"", "Plain text"},
      {"{\"a\": 1} {\"b\": 2}", "Plain text"},
      {"{\"a\": 01}", "Plain text"},
      {"[1,]", "Plain text"},
      {"{'a': 1}", "Plain text"},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectBytes(c.text).name, c.name) << c.text;
}

TEST(Detect, JsonReadsThroughTheFile) {
  // Past the head the file is read again, up to the size the caller measured: a file that turns
  // out longer than measured is not the file that was measured.
  std::string text = "[" + std::string(40000, ' ') + "1]";
  // The text has 40003 bytes, so the closing bracket lies beyond the head and can only be seen
  // through the reader. The head is a view into text, which therefore has to stay alive and
  // unchanged.
  std::string_view head = std::string_view(text).substr(0, kHeadSize);
  // The longer variant only gains a space and would still be valid JSON, so its rejection has to
  // come from the length. The shorter one loses its closing bracket.
  std::string longerText = text + " ", shorterText = text.substr(0, text.size() - 1);
  StringReaderAt longer(longerText);
  EXPECT_EQ(Detect(longer, static_cast<int64_t>(text.size()), head).name, "Plain text");
  StringReaderAt shorter(shorterText);
  EXPECT_EQ(Detect(shorter, static_cast<int64_t>(text.size()), head).name, "Plain text");
  StringReaderAt exact(text);
  // Same head and same measured size as in the two checks above; only the length behind the reader
  // now agrees.
  EXPECT_EQ(Detect(exact, static_cast<int64_t>(text.size()), head).name, "JSON");
  // A head of white space only says nothing yet: the rest decides.
  std::string spaced = std::string(40000, '\n') + "{\"a\": 1}";
  // The 40000 line breaks are more than the head can hold, so the opening brace is found only by
  // reading on.
  EXPECT_EQ(DetectBytes(spaced).name, "JSON");
  EXPECT_EQ(DetectBytes(std::string(40000, '\n') + "{\"a\": }").name, "Plain text");
}

// Markup is judged by its first real tag: an XML declaration, comments and a doctype are skipped
// on the way to svg, and tag names match in either case. The tag name must end there, so svgfoo
// does not count. XML itself needs its declaration at the very start, where a byte order mark may
// precede it but a space may not.
TEST(Detect, MarkupPemAndScripts) {
  struct Case {
    std::string text;
    std::string name;
  };
  // For scripts the last part of the interpreter path decides, with slashes or backslashes as
  // separators, and after env the next word is used. Version digits are accepted, as in python3,
  // but case matters, so Python3 is unknown. An unknown interpreter is reported as a shell script,
  // while a line with no interpreter at all is just a script.
  const std::vector<Case> cases = {
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "SVG"},
      {"<?xml version=\"1.0\"?>\n<!-- drawn -->\n<!DOCTYPE svg>\n<SVG>", "SVG"},
      {"  <svg", "SVG"},
      {"<svg\tx='1'>", "SVG"},
      {"<svgfoo>", "Plain text"},
      {"<?xml version=\"1.0\"?><svg>", "SVG"},
      {"<?xml version=\"1.0\"?><root/>", "XML"},
      {"<?xml never closed <svg>", "XML"},
      {"<!-- never closed <svg>", "Plain text"},
      {"<!DOCTYPE html><title>x</title>", "HTML"},
      {"\n  <!doctype HTML>", "HTML"},
      {"<HTML><body>", "HTML"},
      {"<html>", "HTML"},
      {"<!DOCTYPE svg><svg>", "SVG"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", "XML"},
      {" <?xml version=\"1.0\"?><a/>", "Plain text"},
      {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n", "PEM key or certificate"},
      {"#!/usr/bin/env python3\nprint(1)\n", "Python script"},
      {"#!/usr/bin/env -S python3\n", "Shell script"},
      {"#!\n", "Script"},
      {"#!   \r\n", "Script"},
      {"#!/bin/sh\n", "Shell script"},
      {"#! /usr/bin/perl -w\r\n", "Perl script"},
      {"#!/usr/bin/env node\n", "Node.js script"},
      {"#!/usr/local/bin/nodejs", "Node.js script"},
      {"#!/usr/bin/ruby\n", "Ruby script"},
      {"#!/usr/bin/php\n", "PHP script"},
      {"#!C:\\Python\\pypy3\n", "Python script"},
      {"#!/usr/bin/Python3\n", "Shell script"},
      {"#!/usr/bin/env\n", "Shell script"},
      {"hello, world\n", "Plain text"},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectBytes(c.text).name, c.name) << c.text;
  Kind script = DetectBytes("#!\n");
  EXPECT_EQ(script.mime, "text/x-shellscript");
  // With no interpreter named there is no extension to suggest, though the MIME type is still the
  // one for shell scripts.
  EXPECT_TRUE(script.exts.empty());
  Kind py = DetectBytes("#!/usr/bin/env python3\n");
  EXPECT_EQ(py.mime, "text/x-python");
  EXPECT_EQ(py.exts, std::vector<std::string>{"py"});
  EXPECT_EQ(DetectBytes("#!/bin/bash\n").exts,
            (std::vector<std::string>{"sh", "bash", "zsh", "ksh", "fish"}));
  EXPECT_EQ(DetectBytes("<svg/>").mime, "image/svg+xml");
  EXPECT_EQ(DetectBytes("<html>").exts, (std::vector<std::string>{"html", "htm", "shtml"}));
  // The opening words are enough; neither a known label nor an end line is required.
  EXPECT_EQ(DetectBytes("-----BEGIN X").exts,
            (std::vector<std::string>{"pem", "crt", "cer", "key", "csr", "pub"}));
}

TEST(Detect, PlainTextAndCutCharacters) {
  Kind text = DetectBytes("just words\n");
  EXPECT_EQ(text.mime, "text/plain");
  // Stops the test if the count is wrong, because the lines below index into the list. Checking
  // the first entry, one in the middle and the last pins the order without repeating the whole
  // list.
  ASSERT_EQ(text.exts.size(), 83u);
  EXPECT_EQ(text.exts.front(), "txt");
  EXPECT_EQ(text.exts[20], "properties");
  EXPECT_EQ(text.exts.back(), "geojson");

  // A head that ends inside a character: 'a' then two-byte characters so that byte 32773 (the
  // last of the head) is the first half of one.
  std::string longText = "a";
  while (longText.size() < 40000) longText += "\xC3\xA9";
  // Confirms the setup before relying on it. After the single a, each two-byte character starts at
  // an odd index, and 32773 is odd, so the head ends on a first half. An incomplete character is
  // accepted there because the text goes on behind it.
  ASSERT_EQ(static_cast<unsigned char>(longText[kHeadSize - 1]), 0xC3);
  EXPECT_EQ(DetectBytes(longText).name, "Plain text");
  // Three- and four-byte characters cut after one, two or three bytes.
  for (std::string ch : {std::string("\xE2\x82\xAC"), std::string("\xF0\x9F\x98\x80")}) {
    for (size_t shift = 0; shift < ch.size(); ++shift) {
      // Between 1 and ch.size() leading letters shift where the characters start. With the head
      // fixed at 32774 bytes, each possible cut is reached, including one that falls exactly
      // between two characters. For the three-byte character the shifts 0, 1 and 2 leave 1, 0 and
      // 2 of its bytes at the end of the head.
      std::string s(shift + 1, 'x');
      while (s.size() < kHeadSize + 8) s += ch;
      EXPECT_EQ(DetectBytes(s).name, "Plain text") << ch.size() << " " << shift;
    }
  }
}

// Files as Debian's encoders write them: heif-enc's HEIC (major brand heic) and AVIF (avif), and
// cjxl's bare codestream and its container.
TEST(Detect, PicturesFromTheirOwnEncoders) {
#ifdef _WIN32
  GTEST_SKIP() << "needs heif-enc, cjxl and a POSIX shell";
#else
  for (const char* t : {"heif-enc", "cjxl", "convert"})
    if (!testing::HaveTool(t)) GTEST_SKIP() << t << " is not installed (scripts/setup --test)";
  testing::TempDir dir;
  int code = -1;
  std::string png = dir / "a.png";
  testing::Shell("convert -size 32x24 gradient:red-blue PNG24:" + png + " && heif-enc -o " +
                     (dir / "a.heic") + " " + png + " && heif-enc -A -o " + (dir / "a.avif") + " " + png +
                     " && cjxl --container=0 " + png + " " + (dir / "a.jxl") + " && cjxl --container=1 " +
                     png + " " + (dir / "b.jxl") + " 2>&1",
                 &code);
  ASSERT_EQ(code, 0);
  struct Case {
    const char* file;
    const char* name;
    const char* mime;
  } cases[] = {
      {"a.heic", "HEIC", "image/heic"},
      {"a.avif", "AVIF", "image/avif"},
      {"a.jxl", "JPEG XL", "image/jxl"},
      {"b.jxl", "JPEG XL", "image/jxl"},
  };
  for (const Case& c : cases) {
    Kind k = DetectBytes(testing::ReadBytes(dir / c.file));
    EXPECT_EQ(k.name, c.name) << c.file;
    EXPECT_EQ(k.mime, c.mime) << c.file;
  }
#endif
}

}  // namespace
}  // namespace brindle::content
