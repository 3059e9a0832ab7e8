// The picture decoders (header probe and full decode per format) and the JPEG, PNG and GIF
// encoders that work on rasters. Each format lives in its own file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/error.h"
#include "images/colour.h"
#include "images/picture_format.h"
#include "images/raster.h"

namespace brindle::images {

// What a header probe learns without decoding pixels.
struct Header {
  PictureFormat format = PictureFormat::kJPEG;
  int64_t width = 0;
  int64_t height = 0;
  int bitsPerSample = 8;
  // The raster the decoder makes, and what the decoder itself holds while decoding (a
  // progressive JPEG keeps every coefficient of the picture): what the memory budget counts.
  int64_t decodedBytesPerPixel = 4;
  int64_t decoderBytes = 0;
  // DecodePNGEightBit makes half the bytes a pixel (a 16-bit picture without transparency).
  bool halvesInEightBits = false;
};

// Per format: Is* checks the signature, Probe* reads the header (nothing when it cannot be read),
// Decode* decodes the pixels (the error text is the decoder's own message).
bool IsJPEG(std::string_view data);
std::optional<Header> ProbeJPEG(std::string_view data);
cli::Result<Raster> DecodeJPEG(std::string_view data);
// The same with CMYK pixels turned into RGB by convert (a colour profile) instead of by formula.
cli::Result<Raster> DecodeJPEGThrough(std::string_view data, const CmykToRGB& convert);
// Either of them decoded at 1/denom of the size (denom 2, 4 or 8; anything else is 1) by the
// IDCT itself: each side ceil(side / denom).
cli::Result<Raster> DecodeJPEGScaled(std::string_view data, int denom, const CmykToRGB& convert);

bool IsPNG(std::string_view data);
std::optional<Header> ProbePNG(std::string_view data);
cli::Result<Raster> DecodePNG(std::string_view data);
// The same with 16-bit samples cut to their high byte while decoding, for work that ends in 8 bits
// anyway; only pictures without transparency, whose 8-bit forms come out the same either way.
cli::Result<Raster> DecodePNGEightBit(std::string_view data);

bool IsGIF(std::string_view data);
std::optional<Header> ProbeGIF(std::string_view data);
// The first frame, placed on the logical screen (the rest of the screen is transparent).
cli::Result<Raster> DecodeGIF(std::string_view data);
// True when a second frame follows the first (an animation); a walk of the blocks, no decoding.
bool GIFHasMoreFrames(std::string_view data);

bool IsBMP(std::string_view data);
std::optional<Header> ProbeBMP(std::string_view data);
cli::Result<Raster> DecodeBMP(std::string_view data);

bool IsTIFF(std::string_view data);
std::optional<Header> ProbeTIFF(std::string_view data);
cli::Result<Raster> DecodeTIFF(std::string_view data);
// The same with 8-bit CMYK pixels turned into RGB by convert (a colour profile) instead of by
// formula.
cli::Result<Raster> DecodeTIFFThrough(std::string_view data, const CmykToRGB& convert);

bool IsWebP(std::string_view data);
std::optional<Header> ProbeWebP(std::string_view data);
cli::Result<Raster> DecodeWebP(std::string_view data);  // first frame of an animation

// HEIC, HEIF and AVIF (libheif) and JPEG XL (libjxl) are read through libraries opened on the
// first picture that needs one. Their decoders turn the picture upright themselves (the HEIF irot
// and imir boxes, the JPEG XL orientation) and give the colour profile the pixels are in: the
// embedded one, one made from the file's colour description, or none for sRGB.
struct ProfiledRaster {
  Raster img;
  std::string icc;
};
// The largest profile taken from a HEIF or JPEG XL file, the bound of a PNG's: real profiles are a
// few kilobytes, and a larger one is left out (the picture still loads).
inline constexpr size_t kMaxLibraryProfile = size_t{1} << 24;

// The format of a HEIF file by the brands of its ftyp box (AVIF first, then HEIC, then the plain
// HEIF brands), or nothing. Reads no more than the box.
std::optional<PictureFormat> HEIFFormatOf(std::string_view data);
// Empty when the library is there; otherwise what the user needs, such as
// "reading HEIC needs libheif1: apt install libheif1".
std::string HEIFUnavailable(PictureFormat format);
std::optional<Header> ProbeHEIF(std::string_view data, PictureFormat format);  // size upright
cli::Result<ProfiledRaster> DecodeHEIF(std::string_view data);

// A JPEG XL codestream (FF 0A) or container (the 12-byte signature box).
bool IsJXL(std::string_view data);
std::string JXLUnavailable();
std::optional<Header> ProbeJXL(std::string_view data);         // size upright
cli::Result<ProfiledRaster> DecodeJXL(std::string_view data);  // first frame of an animation

// Progressive JPEG from brindle's encoder (jpeg_encoder.h; no JFIF or other marker) of an RGB or
// opaque RGBA raster (transparency is ignored, so flatten first), its colour at half resolution
// when LooksLikePhoto says so and at full resolution otherwise, or of a grey raster with one
// component.
cli::Result<std::string> EncodeJPEGRaster(const Raster& rgba, int quality);

// PNG of a raster as it is: paletted (smallest bit depth, tRNS when needed), grey 8/16, and
// RGBA 8/16 written as truecolour with an alpha channel only when some pixel needs it.
// Other kinds are converted to straight RGBA first. Palette reduction is ReducePNG's job.
cli::Result<std::string> EncodePNGRaster(const Raster& img);

// One GIF frame of a paletted raster (at most 256 colours); entry 0 is marked transparent when it
// is fully transparent.
cli::Result<std::string> EncodeGIFRaster(const Raster& paletted);

}  // namespace brindle::images
