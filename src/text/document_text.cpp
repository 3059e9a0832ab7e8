#include "text/document_text.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cli/format.h"
#include "content/zip_directory.h"
#include "text/xml_text.h"

namespace brindle::text {

namespace {

using content::ZipEntry;
using Names = std::initializer_list<std::string_view>;

constexpr std::string_view kWordCollect[] = {"w:t"};
constexpr std::string_view kWordSkip[] = {"mc:Fallback", "w:pPr", "w:rPr", "w:instrText", "w:delText"};
constexpr std::string_view kWordParagraphs[] = {"w:p"};
constexpr std::string_view kWordLines[] = {"w:br", "w:cr"};
constexpr std::string_view kWordTabs[] = {"w:tab"};
const XmlProfile kWord = {.collect = kWordCollect,
                          .skip = kWordSkip,
                          .paragraphs = kWordParagraphs,
                          .lines = kWordLines,
                          .tabs = kWordTabs};

constexpr std::string_view kSlideCollect[] = {"a:t"};
constexpr std::string_view kSlideSkip[] = {"mc:Fallback"};
constexpr std::string_view kSlideParagraphs[] = {"a:p"};
constexpr std::string_view kSlideLines[] = {"a:br"};
const XmlProfile kSlides = {
    .collect = kSlideCollect, .skip = kSlideSkip, .paragraphs = kSlideParagraphs, .lines = kSlideLines};

// Excel's shared strings: one item a cell text; phonetic runs repeat text in another script.
constexpr std::string_view kSheetCollect[] = {"t"};
constexpr std::string_view kSheetSkip[] = {"rPh"};
constexpr std::string_view kSheetParagraphs[] = {"si"};
const XmlProfile kSheet = {.collect = kSheetCollect, .skip = kSheetSkip, .paragraphs = kSheetParagraphs};

constexpr std::string_view kODFCollect[] = {"text:p", "text:h"};
constexpr std::string_view kODFSkip[] = {"office:annotation", "text:tracked-changes"};
constexpr std::string_view kODFParagraphs[] = {"text:p", "text:h"};
constexpr std::string_view kODFLines[] = {"text:line-break"};
constexpr std::string_view kODFTabs[] = {"text:tab"};
const XmlProfile kODF = {.collect = kODFCollect,
                         .skip = kODFSkip,
                         .paragraphs = kODFParagraphs,
                         .lines = kODFLines,
                         .tabs = kODFTabs,
                         .spaces = "text:s",
                         .spacesCount = "text:c",
                         .collapse = true};

constexpr std::string_view kHTMLCollect[] = {"body"};
constexpr std::string_view kHTMLSkip[] = {"head", "script", "style", "template"};
constexpr std::string_view kHTMLParagraphs[] = {
    "p",     "div",   "h1",         "h2",         "h3",      "h4",      "h5",     "h6",
    "li",    "ul",    "ol",         "dl",         "dt",      "dd",      "tr",     "td",
    "th",    "table", "blockquote", "pre",        "section", "article", "header", "footer",
    "aside", "nav",   "figure",     "figcaption", "hr",      "caption"};
constexpr std::string_view kHTMLLines[] = {"br"};
const XmlProfile kHTML = {.collect = kHTMLCollect,
                          .skip = kHTMLSkip,
                          .paragraphs = kHTMLParagraphs,
                          .lines = kHTMLLines,
                          .collapse = true,
                          .localNames = true};

const ZipEntry* findEntry(const std::vector<ZipEntry>& entries, std::string_view name) {
  for (const ZipEntry& e : entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Reads entries while counting what they inflate to against kMaxDocumentXML.
class Reader {
 public:
  Reader(content::ReaderAt& file, int64_t size) : file_(file), size_(size) {}

  cli::Status Stream(const ZipEntry& e, const std::function<cli::Status(std::string_view)>& fn) {
    return content::ReadZipEntry(file_, size_, e, [&](std::string_view block) -> cli::Status {
      total_ += block.size();
      if (total_ > kMaxDocumentXML) {
        return cli::Errorf("the document unpacks to more than %llu MB of text",
                           static_cast<unsigned long long>(kMaxDocumentXML >> 20));
      }
      return fn(block);
    });
  }

  cli::Result<std::string> Whole(const ZipEntry& e) {
    std::string all;
    auto st = Stream(e, [&](std::string_view block) -> cli::Status {
      if (all.size() + block.size() > kMaxBookIndex) return cli::Errorf("the book's index is too large");
      all.append(block);
      return {};
    });
    if (!st) return cli::Fail(st.error());
    return all;
  }

 private:
  content::ReaderAt& file_;
  int64_t size_;
  uint64_t total_ = 0;
};

// The text of the entries in order, through one extractor.
cli::Status entriesText(Reader& reader, const std::vector<const ZipEntry*>& parts, const XmlProfile& profile,
                        const std::function<cli::Status(std::string_view)>& emit) {
  XmlText xml(profile);
  std::string out;
  for (const ZipEntry* e : parts) {
    xml.NextDocument();
    auto st = reader.Stream(*e, [&](std::string_view block) -> cli::Status {
      out.clear();
      xml.Feed(block, out);
      return out.empty() ? cli::Status{} : emit(out);
    });
    if (!st) return st;
  }
  return {};
}

// ppt/slides/slide12.xml -> 12; 0 for anything else.
uint64_t slideNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "ppt/slides/slide", kSuffix = ".xml";
  if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return 0;
  }
  std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (digits.empty() || digits.size() > 9) return 0;
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

// Every start tag of a small XML text: its name and its raw text, for reading attributes.
struct StartTag {
  std::string name;
  std::string text;
};
std::vector<StartTag> startTags(std::string_view xml) {
  std::vector<StartTag> tags;
  for (size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
    size_t end = xml.find('>', at);
    if (end == std::string_view::npos) break;
    std::string_view t = xml.substr(at + 1, end - at - 1);
    if (t.empty() || t[0] == '/' || t[0] == '!' || t[0] == '?') continue;
    size_t nameEnd = t.find_first_of(" \t\r\n/");
    std::string name(t.substr(0, nameEnd));
    if (size_t colon = name.rfind(':'); colon != std::string::npos) name.erase(0, colon + 1);
    tags.push_back({std::move(name), std::string(t)});
  }
  return tags;
}

std::string decodeXMLAttribute(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '&') {
      out += v[i];
      continue;
    }
    size_t semi = v.find(';', i);
    if (semi == std::string_view::npos) {
      out += v[i];
      continue;
    }
    std::string_view e = v.substr(i + 1, semi - i - 1);
    if (e == "amp")
      out += '&';
    else if (e == "lt")
      out += '<';
    else if (e == "gt")
      out += '>';
    else if (e == "quot")
      out += '"';
    else if (e == "apos")
      out += '\'';
    else
      out.append(v.substr(i, semi - i + 1));
    i = semi;
  }
  return out;
}

std::string attr(const StartTag& tag, std::string_view name) {
  std::string_view t = tag.text;
  for (size_t at = t.find(name); at != std::string_view::npos; at = t.find(name, at + 1)) {
    if (at == 0 || (t[at - 1] != ' ' && t[at - 1] != '\t' && t[at - 1] != '\n' && t[at - 1] != '\r'))
      continue;
    size_t i = at + name.size();
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    if (i >= t.size() || t[i] != '=') continue;
    ++i;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    if (i >= t.size() || (t[i] != '"' && t[i] != '\'')) continue;
    size_t end = t.find(t[i], i + 1);
    if (end == std::string_view::npos) return {};
    return decodeXMLAttribute(t.substr(i + 1, end - i - 1));
  }
  return {};
}

// A relative reference of the package document resolved against its folder: %XX decoded, the
// fragment dropped, "." and ".." taken out.
std::string resolveHref(std::string_view base, std::string_view href) {
  if (size_t hash = href.find('#'); hash != std::string_view::npos) href = href.substr(0, hash);
  std::string decoded;
  for (size_t i = 0; i < href.size(); ++i) {
    auto hexValue = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    if (href[i] == '%' && i + 2 < href.size() && hexValue(href[i + 1]) >= 0 && hexValue(href[i + 2]) >= 0) {
      decoded += static_cast<char>(hexValue(href[i + 1]) * 16 + hexValue(href[i + 2]));
      i += 2;
    } else {
      decoded += href[i];
    }
  }
  std::vector<std::string> parts;
  std::string path = std::string(base) + decoded;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string joined;
  for (const std::string& p : parts) joined += (joined.empty() ? "" : "/") + p;
  return joined;
}

// The chapters of a book in reading order: container.xml names the package document, whose spine
// lists the manifest items to read.
cli::Result<std::vector<const ZipEntry*>> bookChapters(Reader& reader, const std::vector<ZipEntry>& entries) {
  const ZipEntry* container = findEntry(entries, "META-INF/container.xml");
  if (!container) return cli::Errorf("the book has no META-INF/container.xml");
  auto containerXML = reader.Whole(*container);
  if (!containerXML) return cli::Fail(containerXML.error());
  std::string opfPath;
  for (const StartTag& t : startTags(*containerXML)) {
    if (t.name == "rootfile") {
      opfPath = attr(t, "full-path");
      break;
    }
  }
  const ZipEntry* opf = opfPath.empty() ? nullptr : findEntry(entries, opfPath);
  if (!opf) return cli::Errorf("the book's package document is missing");
  auto opfXML = reader.Whole(*opf);
  if (!opfXML) return cli::Fail(opfXML.error());
  std::string base = opfPath.substr(0, opfPath.rfind('/') + 1);
  if (opfPath.find('/') == std::string::npos) base.clear();
  std::vector<StartTag> tags = startTags(*opfXML);
  std::vector<const ZipEntry*> chapters;
  for (const StartTag& ref : tags) {
    if (ref.name != "itemref") continue;
    std::string id = attr(ref, "idref");
    for (const StartTag& item : tags) {
      if (item.name != "item" || attr(item, "id") != id) continue;
      if (const ZipEntry* e = findEntry(entries, resolveHref(base, attr(item, "href"))))
        chapters.push_back(e);
      break;
    }
  }
  return chapters;
}

}  // namespace

bool IsDocumentKind(std::string_view kindName) {
  for (std::string_view k :
       {"Word document (DOCX)", "PowerPoint presentation (PPTX)", "Excel workbook (XLSX)",
        "OpenDocument text (ODT)", "OpenDocument spreadsheet (ODS)", "OpenDocument presentation (ODP)",
        "EPUB book"}) {
    if (k == kindName) return true;
  }
  return false;
}

cli::Status DocumentText(content::ReaderAt& file, int64_t size, std::string_view kindName,
                         const std::function<cli::Status(std::string_view)>& emit) {
  auto entries = content::ReadZipDirectory(file, size);
  if (!entries) return cli::Fail(entries.error());
  Reader reader(file, size);
  auto one = [&](std::string_view name, const XmlProfile& profile) -> cli::Status {
    const ZipEntry* e = findEntry(*entries, name);
    if (!e) return cli::Errorf("the document has no %s", std::string(name).c_str());
    return entriesText(reader, {e}, profile, emit);
  };
  if (kindName == "Word document (DOCX)") return one("word/document.xml", kWord);
  if (kindName == "Excel workbook (XLSX)") {
    // A workbook without text cells has no shared strings.
    if (!findEntry(*entries, "xl/sharedStrings.xml")) return {};
    return one("xl/sharedStrings.xml", kSheet);
  }
  if (kindName == "PowerPoint presentation (PPTX)") {
    std::vector<const ZipEntry*> slides;
    for (const ZipEntry& e : *entries) {
      if (slideNumber(e.name) > 0) slides.push_back(&e);
    }
    std::stable_sort(slides.begin(), slides.end(), [](const ZipEntry* a, const ZipEntry* b) {
      return slideNumber(a->name) < slideNumber(b->name);
    });
    return entriesText(reader, slides, kSlides, emit);
  }
  if (kindName == "EPUB book") {
    auto chapters = bookChapters(reader, *entries);
    if (!chapters) return cli::Fail(chapters.error());
    return entriesText(reader, *chapters, kHTML, emit);
  }
  return one("content.xml", kODF);
}

}  // namespace brindle::text
