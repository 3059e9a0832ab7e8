// The common picture layer of the image commands: loading (probe, limits, decode, upright turn,
// colour profile), resizing, JPEG and PNG encoding with profiles, output extensions and the
// per-file report lines they all print.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/error.h"
#include "cli/output_naming.h"
#include "cli/run.h"
#include "images/memory_budget.h"
#include "images/picture_format.h"
#include "images/raster.h"
#include "images/scale.h"
#include "images/stated.h"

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
  Resolution res;                               // pixels per inch of the upright picture, when stated
  std::string raw;                              // the file's bytes
  bool animated = false;                        // a GIF with more than one frame (only the first is in img)
  MemoryReservation memory;                     // the budget held for the work on it, until it goes

  bool HasAlpha() const { return !IsOpaque(img); }
};

// What a command will do with a picture once it is loaded, so that the memory the whole work takes
// is known (and held from PictureMemory()) before any pixel is decoded.
struct LoadPlan {
  // The encoder the work ends in, by the picture's format; unset: PNG.
  std::function<EncodeKind(PictureFormat)> encodeFor;
  // The work ends in 8-bit samples: a 16-bit picture without transparency is cut to 8 bits while
  // decoding, which gives the same 8-bit pixels for half the memory.
  bool eightBit = false;
  // The size of the scaled copy made of an upright picture of width x height; unset when none.
  std::function<std::pair<int64_t, int64_t>(int64_t width, int64_t height)> scaledTo;
  // A JPEG is decoded at 1/jpegDenom of its size (1, 2, 4 or 8; other pictures in full), for a
  // large reduction whose first steps the IDCT can take.
  int jpegDenom = 1;
};

// Reads (at most kMaxFileBytes) and decodes one picture file.
cli::Result<Picture> Load(const std::string& path, const LoadPlan& plan = {});
// The same for bytes already read from path. A picture whose work needs more than the whole
// budget is refused before decoding (TooMuchMemory); otherwise this waits until its memory is
// free, without holding the bytes when path is a regular file (it is read again afterwards).
cli::Result<Picture> LoadBytes(const std::string& path, std::string bytes, const LoadPlan& plan = {});

// "%s is not a picture brindle can read (...)", the formats listed: the one wording of that refusal.
tl::unexpected<cli::Error> NotAPicture(const std::string& path);
// The pixel limit, checked on the header before any decoding:
// "%s is too large to open (%d x %d pixels)" for a side of zero or less or too many pixels.
cli::Status CheckPictureSize(const std::string& path, int64_t width, int64_t height);

// The whole file, refused above 1 GiB ("%s is larger than 1 GB").
cli::Result<std::string> ReadFileLimited(const std::string& path);

// Scales any raster to exactly width x height (Catmull-Rom), in linear light unless asked
// otherwise. Grey stays grey and 16-bit samples stay 16-bit (grey or straight RGBA); everything
// else becomes working-form RGBA.
Raster Resize(const Raster& img, int width, int height, ScaleLight light = ScaleLight::kLinear);

// Baseline JPEG of the picture flattened onto white, with the profile's segments when icc is set
// and a JFIF segment when the resolution is known. A grey picture (under no profile or a grey one)
// is written with one component.
cli::Result<std::string> EncodeJPEG(const Raster& img, int quality, std::string_view icc,
                                    Resolution res = {});
// PNG at zlib level 9 in the form ReducePNG picks, with an iCCP chunk when icc is set and a pHYs
// chunk when the resolution is known.
cli::Result<std::string> EncodePNG(Raster img, std::string_view icc, Resolution res = {});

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

// The name column width: the longest argument as shown, in code points, at most 42.
size_t NameWidth(const std::vector<std::string>& args);
// The name as shown to people (cli::ShownName), padded to width code points.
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
