// Loading a picture for the image commands: probe, limits, memory, decode, upright turn and
// colour profile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/error.h"
#include "cli/run.h"
#include "images/memory_budget.h"
#include "images/picture_format.h"
#include "images/raster.h"
#include "images/stated.h"

namespace brindle::images {

// The largest picture that is decoded, in pixels (checked on the header first).
inline constexpr int64_t kMaxPixels = 250'000'000;
// The largest file ReadFileLimited reads.
inline constexpr int64_t kMaxFileBytes = int64_t{1} << 30;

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
  // Where the picture's file is read again when its memory is not free yet (its bytes are not
  // held while it waits); null: its bytes are held.
  cli::FileSystem* files = nullptr;
};

// Reads (at most kMaxFileBytes) and decodes one picture file.
cli::Result<Picture> Load(cli::FileSystem& fs, const std::string& path, const LoadPlan& plan = {});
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
cli::Result<std::string> ReadFileLimited(cli::FileSystem& fs, const std::string& path);

}  // namespace brindle::images
