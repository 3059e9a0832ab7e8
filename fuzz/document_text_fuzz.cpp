// The text of documents: arbitrary bytes as an office document or book (through the ZIP reader
// and the XML text extractor), and as XML and XHTML fed in two pieces cut anywhere.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "content/detect.h"
#include "text/document_text.h"
#include "text/wordcount.h"
#include "text/xml_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  brindle::content::StringReaderAt file(bytes);
  for (std::string_view kind : {"Word document (DOCX)", "EPUB book", "OpenDocument text (ODT)",
                                "PowerPoint presentation (PPTX)", "Excel workbook (XLSX)"}) {
    brindle::text::TextCounter counter;
    (void)brindle::text::DocumentText(file, static_cast<int64_t>(size), kind, [&](std::string_view piece) {
      counter.Add(piece);
      return brindle::cli::Status{};
    });
    (void)counter.Finish();
  }
  // The extractor's result must not depend on where its input is cut.
  static constexpr std::string_view kCollect[] = {"body", "w:t"};
  static constexpr std::string_view kParagraphs[] = {"p", "w:p"};
  brindle::text::XmlProfile profile{
      .collect = kCollect, .paragraphs = kParagraphs, .collapse = size % 2 == 0};
  std::string whole, parts;
  brindle::text::XmlText one(profile), two(profile);
  one.Feed(bytes, whole);
  size_t cut = size == 0 ? 0 : data[0] % size;
  two.Feed(bytes.substr(0, cut), parts);
  two.Feed(bytes.substr(cut), parts);
  if (whole != parts) __builtin_trap();
  return 0;
}
