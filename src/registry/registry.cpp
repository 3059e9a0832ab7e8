#include "registry/registry.h"

#include "content/commands.h"
#include "data/commands.h"
#include "files/commands.h"
#include "gen/commands.h"
#include "images/commands.h"
#include "qr/commands.h"
#include "text/commands.h"

namespace brindle::registry {

namespace {

// The one list of commands. Help, the manual pages, the shell completions and the assistant
// server's catalogue all follow this order.
constexpr const cli::Command* kCommands[] = {
    &images::kCompressImage,       &images::kResizeImage,       &images::kConvertImage,
    &images::kRemovePhotoLocation, &images::kImagesToPDF,       &files::kFindDuplicateFiles,
    &files::kBatchRenameFiles,     &files::kFolderSizeAnalyzer, &content::kFileTypeChecker,
    &content::kSplitFile,          &text::kWordCounter,         &text::kCaseConverter,
    &text::kRemoveDuplicateLines,  &data::kJsonFormatter,       &data::kCsvToJson,
    &text::kBase64EncodeDecode,    &data::kHashGenerator,       &gen::kPasswordGenerator,
    &gen::kUUIDGenerator,          &qr::kQRCodeGenerator,
};

}  // namespace

std::span<const cli::Command* const> Commands() { return kCommands; }

}  // namespace brindle::registry
