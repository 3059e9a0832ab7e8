// The file-type-checker command: what each file really is according to its content, and whether
// its extension fits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/error.h"
#include "cli/file_system.h"
#include "content/detect.h"

namespace brindle::content {

// One checked file, in the order the JSON form writes its fields.
struct FileRow {
  std::string path;                   // as collected
  std::string detected;               // the kind's name, or "Unknown"
  std::string mime;                   // empty for an unknown file
  std::string extension;              // lower case, without the dot; empty when there is none
  std::string status;                 // "ok", "mismatch", "unknown" or "no extension"
  std::vector<std::string> expected;  // the kind's usual extensions
  std::string explain;                // shown after "mismatch: " / "unknown: "; not in JSON

  void SetKind(const std::string& ext, const Kind& kind);
};

// The extension of the path's last element, lower-cased: none for ".bashrc" or "name.".
std::string FileExtension(std::string_view path);
// "named .docx but is a ZIP archive without Word content", "named .png but is a JPEG".
std::string MismatchText(const Kind& kind, const std::string& ext);
// "an ELF executable", "a JPEG"; names without capitals ("plain text") take no article.
std::string WithArticle(const std::string& name);

// Opens, measures, reads the head of and detects one file; errors are reworded by PathErr.
cli::Result<FileRow> CheckFile(cli::FileSystem& fs, const std::string& path);

}  // namespace brindle::content
