// The manual pages' own text, command by command.
#include "docs/manual_text.h"

#include "content/commands.h"
#include "data/commands.h"
#include "files/commands.h"
#include "gen/commands.h"
#include "images/commands.h"
#include "qr/commands.h"
#include "text/commands.h"

namespace brindle::docs {

namespace {

// Shared by the commands that decode a picture and encode it again.
constexpr std::string_view kReencoded =
    "The picture is decoded and encoded again. Its EXIF and XMP data (the GPS location, the camera, "
    "the date it was taken) are not copied into the new file; only the stated resolution (DPI) is "
    "written again. The orientation a photo states is applied to the pixels, so the new file stands "
    "upright and needs no orientation tag. An RGB colour profile (ICC) goes into the new file with "
    "the pixels; a picture written in grey keeps only a grey profile, and pixels under any other "
    "profile (CMYK, or grey written as colour) are turned into sRGB first. Grey stays grey and 16-bit "
    "PNG samples stay 16-bit where the output format holds them.";

using E = ManualExample;

constexpr E kCompress[] = {
    {"brindle compress photo.jpg --max 200KB",
     "Writes photo-small.jpg, at most 200 KB (204800 bytes), at the best quality that fits."},
    {"brindle compress-image *.jpg --width 1600 -q 75",
     "Every JPEG in the folder at quality 75, none wider than 1600 pixels."},
    {"brindle compress screenshot.png -o screenshot-small.png",
     "A PNG stays a PNG: written again losslessly, as small as it gets."},
};
constexpr E kResize[] = {
    {"brindle resize photo.jpg --width 400", "Writes photo-400x300.jpg, the same shape 400 pixels wide."},
    {"brindle resize-image logo.png --percent 50", "Half the width and half the height."},
    {"brindle resize logo.png --width 64 --height 64 --exact -o icon.png",
     "Exactly 64 by 64 pixels, stretched if the shape differs."},
};
constexpr E kConvert[] = {
    {"brindle convert screenshot.png --to jpg", "Writes screenshot.jpg next to the PNG."},
    {"brindle convert-image photo.jpg --to png -o photo-lossless.png", "A PNG under a chosen name."},
    {"brindle convert logo.png --to gif", "A GIF with a palette chosen from the picture."},
};
constexpr E kStrip[] = {
    {"brindle strip --check photo.jpg",
     "Shows what the photo carries (location, camera, date); writes nothing."},
    {"brindle strip photo.jpg", "Writes photo-clean.jpg without them."},
    {"mkdir clean && brindle remove-photo-location -o clean/ *.jpg",
     "Cleaned copies of every JPEG in the folder, under the same names in clean/."},
};
constexpr E kPDF[] = {
    {"brindle img2pdf scan1.jpg scan2.jpg -o scans.pdf", "One page for each picture, in this order."},
    {"brindle images-to-pdf --page a4 --margin 15 *.jpg -o photos.pdf",
     "A4 pages with a 15 mm white border around each picture."},
};
constexpr E kDupes[] = {
    {"brindle dupes album", "Groups the files in album and its subfolders that have the same content."},
    {"brindle find-duplicate-files . album --min-size 1KB --json",
     "Two folders at once, files under 1 KB (1024 bytes) left out, the result as JSON."},
};
constexpr E kRename[] = {
    {"brindle rename *.jpg --pattern 'trip-{n:3}{ext}'",
     "Shows the plan (trip-001.jpg, trip-002.jpg, ...) and renames nothing."},
    {"brindle batch-rename-files album --pattern '{taken}-{name}{ext}' --apply",
     "Puts the date each photo was taken in front of its name."},
    {"brindle rename album --find beach --replace sea --apply --journal moves.journal && brindle rename "
     "--undo moves.journal",
     "Renames, then gives every file its old name back from the journal."},
};
constexpr E kDu[] = {
    {"brindle du . -n 5 --files", "The five largest folders and files below the current folder."},
    {"brindle folder-size-analyzer album --json", "The same as JSON, sizes in bytes."},
};
constexpr E kFiletype[] = {
    {"brindle filetype photo.jpg",
     "What the file holds, told from its bytes, and whether its name says the same."},
    {"brindle file-type-checker *.jpg *.png --strict",
     "Exit status 1 when any of the names does not match the content."},
    {"brindle filetype . -r --json", "Every file below the current folder, as JSON."},
};
constexpr E kSplit[] = {
    {"brindle split big.zip --size 1MB",
     "Parts big.zip.001, big.zip.002, ... of 1 MB (1048576 bytes) each, and their checksum."},
    {"brindle split big.zip --size 1000000 && brindle split --join big.zip.001 -o joined.zip",
     "Parts of exactly one million bytes, then the file joined back together and checked."},
};
constexpr E kWordCount[] = {
    {"brindle wc notes.txt", "Words, characters, sentences, paragraphs and reading time."},
    {"cat notes.txt | brindle word-counter", "The same for standard input."},
    {"brindle wc --json notes.txt emails.txt", "Each file and the total, as JSON."},
};
constexpr E kCase[] = {
    {"brindle case --to snake key_names.txt", "Each line as one snake_case identifier."},
    {"echo 'Hello World' | brindle case-converter --to kebab", "Prints hello-world."},
    {"brindle case --to upper --lang tr notes.txt", "Upper case with the Turkish dotted and dotless i."},
};
constexpr E kDedupe[] = {
    {"brindle dedupe emails.txt", "Each line once, in the order first seen."},
    {"brindle remove-duplicate-lines -i --trim emails.txt > unique.txt",
     "Ignoring case and the spaces at both ends, into a new file."},
};
constexpr E kJSON[] = {
    {"brindle json data.json", "Indented two spaces a level."},
    {"brindle json-formatter --sort-keys --indent 4 data.json", "Keys sorted, four spaces a level."},
    {"brindle json --minify < data.json", "On one line, with no spaces."},
};
constexpr E kCSV[] = {
    {"brindle csv2json contacts.csv --types",
     "An array of objects named by the header row, numbers as numbers."},
    {"brindle csv-to-json prices.csv --delimiter ';' --ndjson",
     "Fields split at semicolons, one object a line."},
};
constexpr E kBase64[] = {
    {"brindle b64 notes.txt", "The file in base64."},
    {"brindle base64-encode-decode -d token.txt", "Decoded back to its bytes."},
    {"echo hello | brindle b64 --url", "In the URL-safe alphabet, without padding."},
};
constexpr E kHash[] = {
    {"brindle hash download.iso", "The SHA-256 of the file, in the form sha256sum prints."},
    {"brindle hash-generator --all --json download.iso", "MD5, SHA-1, SHA-256 and SHA-512 as JSON."},
    {"brindle hash *.jpg > SHA256SUMS && brindle hash --check SHA256SUMS",
     "Writes a checksum file, then checks every file it lists."},
};
constexpr E kPassword[] = {
    {"brindle pw --words 5 --capitalize", "A passphrase of five words, about 50 bits of entropy."},
    {"brindle password-generator --length 32 --count 3", "Three passwords of 32 characters."},
};
constexpr E kUUID[] = {
    {"brindle uuid", "One random (version 4) UUID."},
    {"brindle uuid-generator --v7 --count 5", "Five version 7 UUIDs, in the order they were made."},
};
constexpr E kQR[] = {
    {"brindle qr https://brindle.tools/", "The code drawn in the terminal."},
    {"brindle qr-code-generator https://brindle.tools/ -o code.png --size 1024",
     "A PNG of 1024 by 1024 pixels."},
    {"brindle qr --wifi 'Home 5G' --password 'purple rabbit' -o wifi.svg",
     "A code a phone's camera reads to join the network."},
};

constexpr ManualText kTexts[] = {
    {.command = &images::kCompressImage, .metadata = kReencoded, .showsSizes = true, .examples = kCompress},
    {.command = &images::kResizeImage, .metadata = kReencoded, .showsSizes = true, .examples = kResize},
    {.command = &images::kConvertImage,
     .metadata = "The picture is decoded and encoded again. Its EXIF and XMP data (the GPS location, the "
                 "camera, the date it was taken) are not copied into the new file; only the stated "
                 "resolution (DPI) is written again. The orientation a photo states is applied to the "
                 "pixels, so the new file stands upright and needs no orientation tag. An RGB colour "
                 "profile (ICC) goes into a JPEG or PNG with the pixels; a picture written in grey keeps "
                 "only a grey profile. A GIF holds no profile, so its colours are turned into sRGB first.",
     .showsSizes = true,
     .examples = kConvert},
    {.command = &images::kRemovePhotoLocation,
     .metadata = "The picture data is copied byte for byte: nothing is decoded or encoded again, so the "
                 "quality and the colours stay exactly as they were. What goes: the GPS location (in "
                 "EXIF or XMP), the camera, the dates, the XMP data and the other hidden blocks "
                 "a camera or editor leaves (such as content credentials). What stays: the orientation, "
                 "the colour profile (ICC) and the stated resolution, so the photo looks the same as "
                 "before. With --check nothing is written.",
     .showsSizes = true,
     .examples = kStrip},
    {.command = &images::kImagesToPDF,
     .metadata = "No EXIF or XMP data goes into the PDF: a photo's location, camera and date stay out of "
                 "it. Every page stands upright: the orientation a photo states is applied (for a JPEG "
                 "placed as it is, as the page's rotation). A JPEG that needs no change goes into the PDF "
                 "byte for byte; the colour profile (ICC) of a picture goes with it, as an ICC-based "
                 "colour space.",
     .showsSizes = true,
     .examples = kPDF},
    {.command = &files::kFindDuplicateFiles, .showsSizes = true, .examples = kDupes},
    {.command = &files::kBatchRenameFiles,
     .metadata = "Only names change: the files' contents, and with them a photo's metadata, stay as they "
                 "are. {taken} and {time} read the date a photo was taken from its EXIF data.",
     .onSignal = "With --apply (or --undo), SIGINT (Ctrl+C), SIGTERM and SIGHUP stop the run between two "
                 "renames: the renames done so far stay, the message says how to undo them, and the exit "
                 "status is 1.",
     .examples = kRename},
    {.command = &files::kFolderSizeAnalyzer, .showsSizes = true, .examples = kDu},
    {.command = &content::kFileTypeChecker, .examples = kFiletype},
    {.command = &content::kSplitFile, .showsSizes = true, .examples = kSplit},
    {.command = &text::kWordCounter, .examples = kWordCount},
    {.command = &text::kCaseConverter, .examples = kCase},
    {.command = &text::kRemoveDuplicateLines, .examples = kDedupe},
    {.command = &data::kJsonFormatter, .examples = kJSON},
    {.command = &data::kCsvToJson, .examples = kCSV},
    {.command = &text::kBase64EncodeDecode, .examples = kBase64},
    {.command = &data::kHashGenerator, .examples = kHash},
    {.command = &gen::kPasswordGenerator, .examples = kPassword},
    {.command = &gen::kUUIDGenerator, .examples = kUUID},
    {.command = &qr::kQRCodeGenerator, .examples = kQR},
};

}  // namespace

std::span<const ManualText> ManualTexts() { return kTexts; }

const ManualText* ManualFor(const cli::Command& command) {
  for (const ManualText& t : kTexts) {
    if (t.command == &command) return &t;
  }
  return nullptr;
}

}  // namespace brindle::docs
