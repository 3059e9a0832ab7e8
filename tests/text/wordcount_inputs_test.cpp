// word-counter on real inputs: the text of office documents and books, UTF-16 text, binary files
// refused by their type, and counts that do not depend on how the input is cut into blocks.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cli/json_out.h"
#include "cli/strings.h"
#include "content/zip_writer.h"
#include "support/testutil.h"
#include "text/commands.h"
#include "text/document_text.h"
#include "text/readable_text.h"
#include "text/wordcount.h"

namespace brindle::text {
namespace {

using testing::TempDir;
using testing::WriteZip;

cli::Captured wc(const std::vector<std::string>& args, const std::string& in = "") {
  return testing::Run(kWordCounter, args, in);
}

// What wc --json prints for a text given on standard input.
std::string countsOf(const std::string& text) { return wc({"--json"}, text).out; }

const char kContentTypes[] = "<?xml version=\"1.0\"?><Types/>";

TEST(WordCounterDocuments, WordDocument) {
  TempDir dir;
  // Runs split inside a word, a field code, a tab in the paragraph properties and one in a run,
  // entities, a text box written twice (a drawing and its fallback), a line break.
  std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n"
      "  <w:body>\n"
      "    <w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>\n"
      "      <w:r><w:t>The the</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>sis begins.</w:t></w:r></w:p>\n"
      "    <w:p><w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText xml:space=\"preserve\"> TOC \\o "
      "\"1-3\" </w:instrText></w:r>\n"
      "      <w:r><w:t xml:space=\"preserve\">Caf&#233; &amp; </w:t></w:r><w:r><w:tab/><w:t>bar&lt;3"
      "</w:t><w:br/><w:t>Next line.</w:t></w:r></w:p>\n"
      "    <w:p><w:r><mc:AlternateContent><mc:Choice><w:txbxContent><w:p><w:r><w:t>Boxed</w:t></w:r>"
      "</w:p></w:txbxContent></mc:Choice><mc:Fallback><w:txbxContent><w:p><w:r><w:t>Boxed</w:t>"
      "</w:r></w:p></w:txbxContent></mc:Fallback></mc:AlternateContent></w:r></w:p>\n"
      "    <w:p/>\n"
      "  </w:body>\n"
      "</w:document>\n";
  std::string docx =
      dir.Write("thesis.docx", WriteZip({{"[Content_Types].xml", kContentTypes},
                                         {"_rels/.rels", "<Relationships/>"},
                                         {"word/document.xml", body},
                                         {"word/styles.xml", "<w:styles>Not text</w:styles>"}}));
  auto r = wc({"--json", docx});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, countsOf("The thesis begins.\n\nCafé & \tbar<3\nNext line.\n\nBoxed"));
  EXPECT_NE(r.out.find("\"words\": 9,"), std::string::npos) << r.out;
  // The same document read through a pipe, and stored instead of deflated.
  EXPECT_EQ(wc({"--json"}, testing::ReadBytes(docx)).out, r.out);
  std::string stored = dir.Write(
      "stored.docx",
      WriteZip({{"[Content_Types].xml", kContentTypes}, {"word/document.xml", body}}, {.store = true}));
  EXPECT_EQ(wc({"--json", stored}).out, r.out);
}

TEST(WordCounterDocuments, OpenDocumentPresentationsWorkbooksAndBooks) {
  TempDir dir;
  std::string odt = dir.Write(
      "essay.odt",
      WriteZip({{"mimetype", "application/vnd.oasis.opendocument.text"},
                {"content.xml",
                 "<office:document-content><office:automatic-styles><style:style style:name=\"P1\"/>"
                 "</office:automatic-styles><office:body><office:text>\n"
                 "  <text:h text:outline-level=\"1\">A   title</text:h>\n"
                 "  <text:p>One<text:s text:c=\"3\"/>two<text:tab/>three<text:line-break/>four."
                 "<office:annotation><text:p>A comment</text:p></office:annotation></text:p>\n"
                 "</office:text></office:body></office:document-content>"},
                {"styles.xml", "<x>styles</x>"}}));
  auto r = wc({"--json", odt});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, countsOf("A title\n\nOne   two\tthree\nfour."));

  // Slides in their numeric order (slide10 after slide2), notes and layouts left out.
  auto slide = [](const std::string& text) {
    return "<p:sld><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>" + text +
           "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
  };
  std::string pptx = dir.Write("deck.pptx", WriteZip({{"[Content_Types].xml", kContentTypes},
                                                      {"ppt/slides/slide10.xml", slide("Ten.")},
                                                      {"ppt/slides/slide2.xml", slide("Two.")},
                                                      {"ppt/slides/slide1.xml", slide("One.")},
                                                      {"ppt/slideLayouts/slideLayout1.xml", slide("Layout")},
                                                      {"ppt/notesSlides/notesSlide1.xml", slide("Notes")}}));
  r = wc({"--json", pptx});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, countsOf("One.\n\nTwo.\n\nTen."));

  std::string xlsx = dir.Write(
      "sheet.xlsx",
      WriteZip(
          {{"[Content_Types].xml", kContentTypes},
           {"xl/workbook.xml", "<workbook/>"},
           {"xl/sharedStrings.xml",
            "<sst count=\"2\"><si><t>Unit price</t></si><si><r><t>Total</t></r><r><t xml:space=\"preserve\"> "
            "due</t></r><rPh><t>tōtaru</t></rPh></si></sst>"}}));
  r = wc({"--json", xlsx});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, countsOf("Unit price\n\nTotal due"));

  // A book: chapters in spine order (not manifest order), a name with %20, the head and styles
  // left out, named entities, white space collapsed.
  std::string epub = dir.Write(
      "book.epub",
      WriteZip(
          {{"mimetype", "application/epub+zip"},
           {"META-INF/container.xml",
            "<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
            "media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
           {"OEBPS/content.opf",
            "<package><manifest><item id=\"c2\" href=\"text/ch%202.xhtml\" "
            "media-type=\"application/xhtml+xml\"/>"
            "<item id=\"c1\" href=\"text/ch1.xhtml\" media-type=\"application/xhtml+xml\"/>"
            "<item id=\"css\" href=\"style.css\"/></manifest>"
            "<spine><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine></package>"},
           {"OEBPS/style.css", "p { margin: 0 }"},
           {"OEBPS/text/ch1.xhtml",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE html>\n<html><head><title>Not counted</title>"
            "<style>p{}</style></head>\n<body>\n  <h1>Chapter   one</h1>\n  <p>It was&nbsp;a "
            "<em>dark</em>\n  night&hellip;</p>\n<!-- a comment --><script>var x = "
            "1;</script></body></html>"},
           {"OEBPS/text/ch 2.xhtml",
            "<html><body><div><p>Then<br/>morning.</p><p><![CDATA[Raw & text]]></p></div></body></html>"}}));
  r = wc({"--json", epub});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, countsOf("Chapter one\n\nIt was\xC2\xA0"
                            "a dark night\xE2\x80\xA6\n\nThen\nmorning.\n\nRaw & text"));
}

TEST(WordCounterDocuments, DamagedAndHostileDocuments) {
  TempDir dir;
  // A Word document without its body, a book without its package document.
  std::string noBody = dir.Write(
      "a.docx", WriteZip({{"[Content_Types].xml", kContentTypes}, {"word/styles.xml", "<w:styles/>"}}));
  auto r = wc({noBody});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + noBody + ": the document has no word/document.xml\n");
  std::string noPackage = dir.Write("b.epub", WriteZip({{"mimetype", "application/epub+zip"}}));
  r = wc({noPackage});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + noPackage + ": the book has no META-INF/container.xml\n");

  // A ZIP bomb: a few hundred kilobytes that inflate past the limit stop the count.
  std::string bomb;
  {
    z_stream zs{};
    deflateInit2(&zs, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string zeros(1 << 20, 'a'), out(1 << 20, '\0');
    uint64_t left = kMaxDocumentXML + (1 << 20);
    while (true) {
      bool last = left <= zeros.size();
      zs.next_in = reinterpret_cast<Bytef*>(zeros.data());
      zs.avail_in = static_cast<uInt>(last ? left : zeros.size());
      left -= zs.avail_in;
      do {
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
        bomb.append(out.data(), out.size() - zs.avail_out);
      } while (zs.avail_out == 0);
      if (last) break;
    }
    deflateEnd(&zs);
  }
  // Put the deflated stream in as a "stored" entry of a writer's deflated entry by hand: write the
  // archive with a placeholder and swap the method and sizes.
  std::string placeholder(bomb.size(), 'x');
  std::string zip =
      WriteZip({{"[Content_Types].xml", kContentTypes}, {"word/document.xml", placeholder}}, {.store = true});
  size_t at = zip.find(placeholder);
  ASSERT_NE(at, std::string::npos);
  zip.replace(at, bomb.size(), bomb);
  // Local header and directory record of the second entry: method 8, the inflated size.
  for (size_t sig = zip.find("PK\x03\x04", 1); sig != std::string::npos; sig = std::string::npos) {
    zip[sig + 8] = 8;
  }
  size_t central = zip.rfind("word/document.xml") - 46;
  zip[central + 10] = 8;
  std::string big = testing::zipLE(kMaxDocumentXML + (1 << 20), 4);
  zip.replace(central + 24, 4, big);
  std::string path = dir.Write("bomb.docx", zip);
  r = wc({path});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + path + ": the document unpacks to more than 512 MB of text\n");
}

std::string utf16(const std::string& utf8, bool big) {
  std::u32string cps;
  for (size_t i = 0; i < utf8.size();) {
    size_t len = 1;
    cps.push_back(cli::DecodeRune(utf8, i, &len));
    i += len;
  }
  std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
  auto unit = [&](uint32_t u) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big ? std::string{hi, lo} : std::string{lo, hi};
  };
  for (char32_t c : cps) {
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

TEST(WordCounterInputs, UTF16WithAByteOrderMark) {
  TempDir dir;
  const std::string text = "Grüße aus Köln! 漢字 and 👨‍👩‍👧 emoji…\r\nSecond line.\r\n";
  const std::string want = countsOf(text);
  for (bool big : {false, true}) {
    std::string path = dir.Write(big ? "be.txt" : "le.txt", utf16(text, big));
    EXPECT_EQ(wc({"--json", path}).out, want) << big;
    EXPECT_EQ(wc({"--json"}, utf16(text, big)).out, want) << big;
  }
  // Longer than one read block, so that characters and surrogate pairs are cut between blocks.
  std::string longText;
  while (longText.size() < (3u << 20)) longText += text;
  EXPECT_EQ(wc({"--json", dir.Write("long.txt", utf16(longText, false))}).out, countsOf(longText));
  // An unpaired surrogate and an odd last byte are one replacement character each.
  const char oddBytes[] =
      "\xFF\xFE"
      "a\0 \0\x00\xD8 \0b\0c";
  std::string odd(oddBytes, sizeof oddBytes - 1);
  EXPECT_EQ(wc({"--json"}, odd).out, countsOf("a \xEF\xBF\xBD b\xEF\xBF\xBD"));
}

TEST(WordCounterInputs, BinaryFilesAreRefusedByTheirType) {
  TempDir dir;
  std::string pdf =
      dir.Write("receipts.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj << /Type /Catalog >> endobj\n");
  std::string png = dir.Write("photo.txt", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  std::string nul = dir.Write("data.bin", std::string("abc\0def", 7));
  std::string zip = dir.Write("files.zip", WriteZip({{"a.txt", "hello"}}));
  std::string text = dir.Write("notes.txt", "Hello world");
  struct Case {
    std::string path, kind;
  } cases[] = {{pdf, "PDF"}, {png, "PNG"}, {nul, "binary data"}, {zip, "ZIP archive"}};
  for (const Case& c : cases) {
    auto r = wc({c.path});
    EXPECT_EQ(r.code, 1) << c.path;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "brindle: " + c.path + " is not text (" + c.kind + ")\n");
  }
  auto r = wc({}, std::string("\0\0\0\0", 4));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: standard input is not text (binary data)\n");
  // A NUL byte far past the first block is found too.
  std::string late(5 << 20, 'a');
  late[late.size() - 10] = '\0';
  EXPECT_EQ(wc({dir.Write("late.txt", late)}).err,
            "brindle: " + dir / "late.txt" + " is not text (binary data)\n");
  // Among several inputs the others are counted; text that is not UTF-8 is still text.
  std::string latin1 = dir.Write("latin1.txt", "caf\xE9 cr\xE8me");
  r = wc({"--json", text, pdf, latin1});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + pdf + " is not text (PDF)\n");
  EXPECT_NE(r.out.find("\"file\": \"" + text + "\""), std::string::npos);
  EXPECT_NE(r.out.find("\"file\": \"" + latin1 + "\""), std::string::npos);
  // An empty file counts as empty text.
  EXPECT_EQ(wc({"--json", dir.Write("empty.txt", "")}).out, countsOf(""));
}

TEST(WordCounterInputs, CountsDoNotDependOnWhereTheTextIsCut) {
  // Everything that carries state from one byte to the next: CR LF, UTF-8 sequences, words with
  // joiners, runs of sentence marks, blank lines, joiners and flags, space-less scripts.
  const std::vector<std::string> texts = {
      "Hello world.\r\n\r\nSecond paragraph... with don't and rock-and-roll!\r\n",
      "e\xCC\x81t\xC3\xA9 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 "
      "\xE4\xBD\xA0\xE5\xA5\xBD\xE3\x80\x82\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x82 \xE0\xB8\xAA\xE0\xB8\xA7 ok",
      "...start\n \t\n\nend\xE2\x80\xA6\xE2\x80\xA6 tail 3.14 e.g. x\r",
      "a\xE2\x80\x8D",
      "\xFF\xC3 broken \xE2\x82 bytes. \xF0\x9F\x98",
      "?\?!  !!",
  };
  std::mt19937 rng(7);
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    const Counts whole = CountText(t);
    // Every single cut, and many random cuttings into small pieces.
    for (size_t cut = 0; cut <= t.size(); ++cut) {
      TextCounter c;
      c.Add(t.substr(0, cut));
      c.Add(t.substr(cut));
      Counts got = c.Finish();
      ASSERT_EQ(cli::EncodeJSON(CountsJSON(got)), cli::EncodeJSON(CountsJSON(whole))) << cut;
    }
    for (int round = 0; round < 200; ++round) {
      TextCounter c;
      for (size_t at = 0; at < t.size();) {
        size_t n = std::min<size_t>(t.size() - at, rng() % 5);
        c.Add(t.substr(at, n));
        at += n;
      }
      ASSERT_EQ(cli::EncodeJSON(CountsJSON(c.Finish())), cli::EncodeJSON(CountsJSON(whole)));
    }
  }
}

}  // namespace
}  // namespace brindle::text
