// The text of office documents and books, read from their ZIP container: Word (DOCX), PowerPoint
// (PPTX), Excel's shared strings (XLSX), OpenDocument (ODT, ODS, ODP) and EPUB.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "cli/error.h"
#include "content/detect.h"

namespace brindle::text {

// A ZIP bomb inflates a few kilobytes into gigabytes. The XML parts of one document may inflate
// to this much in all; real documents stay far below it (a thousand-page book is some tens of
// megabytes of XML).
inline constexpr uint64_t kMaxDocumentXML = uint64_t{512} << 20;
// An EPUB's container.xml and package document are read whole; they list files, not text.
inline constexpr uint64_t kMaxBookIndex = uint64_t{4} << 20;

// Whether DocumentText reads files of this kind (a name given by content detection).
bool IsDocumentKind(std::string_view kindName);

// Hands the document's text to emit in pieces: Word's body text, the slides' text in slide
// order, the spreadsheet's shared strings, an OpenDocument's text paragraphs, a book's chapters
// in reading order. Paragraphs are separated by a blank line.
cli::Status DocumentText(content::ReaderAt& file, int64_t size, std::string_view kindName,
                         const std::function<cli::Status(std::string_view)>& emit);

}  // namespace brindle::text
