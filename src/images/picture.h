// The common picture layer of the image commands: loading (probe, limits, decode, upright turn,
// colour profile), resizing, JPEG and PNG encoding with profiles, output extensions and the
// per-file report lines they all print.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "cli/output_naming.h"
#include "cli/run.h"
#include "images/picture_format.h"
#include "images/raster.h"

namespace brindle::images {

// The largest picture that is decoded, in pixels (checked on the header first).
inline constexpr int64_t kMaxPixels = 250'000'000;
// The largest file ReadFileLimited reads.
inline constexpr int64_t kMaxFileBytes = int64_t{1} << 30;
// The widest name column of the report lines.
inline constexpr size_t kMaxNameWidth = 42;

// One loaded input picture, already upright.
struct Picture {
  Raster img;
  PictureFormat format = PictureFormat::kJPEG;  // never PDF
  int64_t size = 0;                             // file length in bytes
  std::string icc;                              // embedded colour profile, empty when none
  std::string raw;                              // the file's bytes
  bool animated = false;                        // a GIF with more than one frame (only the first is in img)

  bool HasAlpha() const { return !IsOpaque(img); }
};

// Reads and decodes one picture file.
cli::Result<Picture> Load(const std::string& path);
// The same for bytes already read; path is used in messages only.
cli::Result<Picture> LoadBytes(const std::string& path, std::string bytes);
// The same with a JPEG decoded at 1/jpegDenom of its size (2, 4 or 8; other pictures in full).
cli::Result<Picture> LoadBytes(const std::string& path, std::string bytes, int jpegDenom);

// The whole file, refused above 1 GiB ("%s is larger than 1 GB").
cli::Result<std::string> ReadFileLimited(const std::string& path);

// Scales any raster to exactly width x height (Catmull-Rom); the result is working-form RGBA.
Raster Resize(const Raster& img, int width, int height);

// Baseline JPEG of the picture flattened onto white, with the profile's segments when icc is set.
cli::Result<std::string> EncodeJPEG(const Raster& img, int quality, std::string_view icc);
// PNG at zlib level 9 in the form ReducePNG picks, with an iCCP chunk when icc is set.
cli::Result<std::string> EncodePNG(Raster img, std::string_view icc);

// ".jpg" of "dir/photo.jpg"; empty when the last element has no dot.
std::string FileExt(std::string_view path);
// The output extension for a "jpeg" or "png" output made from input, keeping the input's own
// spelling (lower-cased) when it already names that format.
std::string KeepExt(std::string_view input, PictureFormat format);

// Refuses an -o file name whose extension names another picture format than the one written
// (format "jpeg", "png", "gif" or "pdf"): "%s would hold a %s picture; give it the extension %s"
// ("a PDF" for "pdf").
// A folder, a name without extension or with one no picture format uses passes.
cli::Status CheckOutName(const cli::Output& output, PictureFormat format);

// The name column width: the longest argument in code points, at most 42.
size_t NameWidth(const std::vector<std::string>& args);
std::string Pad(std::string_view text, size_t width);
std::string JoinNote(std::string_view a, std::string_view b);
std::string Plural(int64_t n, std::string_view word);
// "12% smaller" / "30% larger" (halves away from zero; 0 when before is not positive).
std::string Smaller(int64_t before, int64_t after);
// "%9s → %-9s %s" with both sizes and Smaller.
std::string SizeLine(int64_t before, int64_t after);
// "- <name padded>  <note>" on standard output, dash and note dimmed when styled.
void NoteLine(cli::Ctx& ctx, std::string_view name, std::string_view note, size_t width);

// The batch loop of the picture commands: fn runs for every input in order; a failure is reported
// with a "brindle: " line (unless fn reported it already) and the loop goes on. Returns
// Error::Reported() when any input failed.
cli::Status ForEachInput(cli::Ctx& ctx, const std::vector<std::string>& inputs,
                         const std::function<cli::Status(const std::string&)>& fn);

}  // namespace brindle::images
