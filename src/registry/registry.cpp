#include "registry/registry.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "data/commands.h"
#include "files/commands.h"
#include "gen/commands.h"
#include "images/commands.h"
#include "content/commands.h"
#include "qr/commands.h"
#include "text/commands.h"

namespace brindle::registry {

namespace {

constexpr std::array<std::string_view, 20> kCommandOrder = {
    "compress-image",       "resize-image",         "convert-image",  "remove-photo-location",
    "images-to-pdf",        "find-duplicate-files", "batch-rename-files", "folder-size-analyzer",
    "file-type-checker",    "split-file",           "word-counter",   "case-converter",
    "remove-duplicate-lines", "json-formatter",     "csv-to-json",    "base64-encode-decode",
    "hash-generator",       "password-generator",   "uuid-generator", "qr-code-generator",
};

int position(const std::string& name) {
  for (size_t i = 0; i < kCommandOrder.size(); ++i) {
    if (kCommandOrder[i] == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::vector<cli::Command> Commands() {
  std::vector<cli::Command> all;
  for (auto* part : {images::ImageCommands, files::FileCommands, content::ContentCommands,
                     text::TextCommands, data::DataCommands, gen::GenCommands, qr::QRCommands}) {
    for (auto& c : part()) all.push_back(std::move(c));
  }
  std::stable_sort(all.begin(), all.end(), [](const cli::Command& a, const cli::Command& b) {
    return position(a.name) < position(b.name);
  });
  return all;
}

}  // namespace brindle::registry
