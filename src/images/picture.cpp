#include "images/picture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iterator>

#include "cli/file_system.h"
#include "cli/flags.h"
#include "cli/format.h"
#include "cli/item_records.h"
#include "cli/numbers.h"
#include "cli/output_naming.h"
#include "cli/read_file.h"
#include "cli/strings.h"
#include "images/codecs.h"
#include "images/colour.h"
#include "images/jpeg_segments.h"
#include "images/png_chunks.h"
#include "images/scale.h"

namespace brindle::images {
namespace {

struct Decoder {
  bool (*is)(std::string_view);
  std::optional<Header> (*probe)(std::string_view);
  cli::Result<Raster> (*decode)(std::string_view);
};

// Tried in this order; the signatures do not overlap.
const Decoder kDecoders[] = {
    {IsJPEG, ProbeJPEG, DecodeJPEG}, {IsPNG, ProbePNG, DecodePNG},    {IsGIF, ProbeGIF, DecodeGIF},
    {IsBMP, ProbeBMP, DecodeBMP},    {IsTIFF, ProbeTIFF, DecodeTIFF}, {IsWebP, ProbeWebP, DecodeWebP},
};

}  // namespace

cli::Result<Picture> Load(const std::string& path) {
  auto bytes = cli::ReadFile(path);
  if (!bytes) return cli::Fail(cli::PathErr(bytes.error()));
  return LoadBytes(path, std::move(*bytes));
}

cli::Result<Picture> LoadBytes(const std::string& path, std::string bytes) {
  return LoadBytes(path, std::move(bytes), 1);
}

cli::Result<Picture> LoadBytes(const std::string& path, std::string bytes, int jpegDenom) {
  std::string_view data = bytes;
  const Decoder* dec = nullptr;
  std::optional<Header> head;
  for (const Decoder& d : kDecoders) {
    if (!d.is(data)) continue;
    dec = &d;
    head = d.probe(data);
    break;
  }
  if (!dec || !head)
    return cli::Errorf("%s is not a picture brindle can read (JPEG, PNG, GIF, BMP, TIFF or WebP)",
                       path.c_str());
  if (head->width <= 0 || head->height <= 0 || head->width > kMaxPixels || head->height > kMaxPixels ||
      head->width * head->height > kMaxPixels)
    return cli::Errorf("%s is too large to open (%lld x %lld pixels)", path.c_str(),
                       static_cast<long long>(head->width), static_cast<long long>(head->height));
  Picture pic;
  pic.format = head->format;
  pic.size = static_cast<int64_t>(bytes.size());
  JpegInfo info;
  bool jpegRead = pic.format == PictureFormat::kJPEG && ReadJPEG(data, info);
  // CMYK has no place in any output, so CMYK pixels under a CMYK profile become sRGB through it
  // right here; the profile has then done its work and goes.
  CmykToRGB cmyk;
  if (jpegRead && info.components == 4) cmyk = CmykConverter(info.icc);
  auto img = pic.format == PictureFormat::kJPEG && jpegDenom > 1 ? DecodeJPEGScaled(data, jpegDenom, cmyk)
             : cmyk                                              ? DecodeJPEGThrough(data, cmyk)
                                                                 : dec->decode(data);
  if (!img) return cli::Errorf("%s is damaged: %s", path.c_str(), img.error().message().c_str());
  pic.img = std::move(*img);
  if (pic.format == PictureFormat::kPNG) {
    pic.icc = PngICC(data);
  } else if (pic.format == PictureFormat::kGIF) {
    pic.animated = GIFHasMoreFrames(data);
  } else if (jpegRead) {
    if (!cmyk) pic.icc = std::move(info.icc);
    if (info.orientation > 1) pic.img = Orient(ToRGBA(std::move(pic.img)), info.orientation);
  }
  pic.raw = std::move(bytes);
  return pic;
}

cli::Result<std::string> ReadFileLimited(const std::string& path) {
  struct stat st;
  if (cli::Files().Stat(path, &st, true) != 0) return cli::PathFail("stat", path);
  if (S_ISREG(st.st_mode) && st.st_size > kMaxFileBytes)
    return cli::Errorf("%s is larger than 1 GB", path.c_str());
  return cli::ReadFile(path);
}

Raster Resize(const Raster& img, int width, int height) { return ScaleRGBA(img, width, height); }

cli::Result<std::string> EncodeJPEG(const Raster& img, int quality, std::string_view icc) {
  std::string profile(icc);
  Raster converted;
  const Raster* src = &img;
  if (!profile.empty() && SpaceOf(profile) != ProfileSpace::kRGB) {
    converted = CopyToRGBA(img);
    FitProfileToRGB(converted, profile);
    src = &converted;
  }
  cli::Result<std::string> jpeg;
  if (src->kind == RasterKind::kRGB8 || (src->kind == RasterKind::kRGBAP8 && IsOpaque(*src))) {
    jpeg = EncodeJPEGRaster(*src, quality);
  } else {
    jpeg = EncodeJPEGRaster(OnWhite(CopyToRGBA(*src)), quality);
  }
  if (!jpeg || profile.empty()) return jpeg;
  return WithICC(*jpeg, profile);
}

cli::Result<std::string> EncodePNG(Raster img, std::string_view icc) {
  std::string profile(icc);
  Raster reduced;
  if (profile.empty()) {
    reduced = ReducePNG(std::move(img));
  } else {
    // The profile must describe what is written: a grey profile for a grey PNG, an RGB one for
    // the others (palette and truecolour). A grey picture that is no longer grey is converted.
    bool grey = img.kind == RasterKind::kGrey8 || img.kind == RasterKind::kGrey16;
    if (grey) {
      FitProfileToGrey(profile);
    } else {
      FitProfileToRGB(img, profile);
    }
    reduced = ReducePNG(std::move(img));
  }
  auto png = EncodePNGRaster(reduced);
  if (!png || profile.empty()) return png;
  return PngInsertAfterIHDR(*png, PngChunk("iCCP", IccpData(profile)));
}

std::string FileExt(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "";
  size_t sep = path.find_last_of("/\\");
  if (sep != std::string_view::npos && sep > dot) return "";
  return std::string(path.substr(dot));
}

std::string KeepExt(std::string_view input, PictureFormat format) {
  std::string e = FileExt(input);
  if (!e.empty()) e = cli::ToLowerASCII(e.substr(1));
  if ((format == PictureFormat::kJPEG && (e == "jpg" || e == "jpeg" || e == "jpe")) ||
      (!e.empty() && e == FormatName(format)))
    return "." + e;
  return OutExt(format);
}

cli::Status CheckOutName(const cli::Output& output, PictureFormat format) {
  if (output.out.empty() || output.IntoFolder()) return {};
  std::string e = FileExt(output.out);
  if (e.empty()) return {};
  e = cli::ToLowerASCII(e.substr(1));
  static const char* const kPictureExts[] = {"jpg", "jpeg", "jpe",  "png", "gif",
                                             "bmp", "tif",  "tiff", "webp"};
  if (std::find(std::begin(kPictureExts), std::end(kPictureExts), e) == std::end(kPictureExts)) return {};
  if (KeepExt(output.out, format) == "." + e) return {};
  std::string what = format == PictureFormat::kPDF ? "a PDF" : "a " + ShownFormat(format) + " picture";
  return cli::Errorf("%s would hold %s; give it the extension %s", output.out.c_str(), what.c_str(),
                     OutExt(format).c_str());
}

size_t NameWidth(const std::vector<std::string>& args) {
  size_t w = 0;
  for (const auto& a : args) w = std::max(w, cli::RuneCount(a));
  return std::min(w, kMaxNameWidth);
}

std::string Pad(std::string_view text, size_t width) { return cli::PadRight(text, width); }

std::string JoinNote(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  return std::string(a) + ", " + std::string(b);
}

std::string Plural(int64_t n, std::string_view word) {
  return n == 1 ? std::string(word) : std::string(word) + "s";
}

std::string Smaller(int64_t before, int64_t after) {
  int64_t p = 0;
  if (before > 0) {
    double d = static_cast<double>(before - after);
    double pct = d / static_cast<double>(before) * 100;
    p = static_cast<int64_t>(std::trunc(pct + (d < 0 ? -0.5 : 0.5)));
  }
  if (p < 0) return cli::Format("%lld%% larger", static_cast<long long>(-p));
  return cli::Format("%lld%% smaller", static_cast<long long>(p));
}

std::string SizeLine(int64_t before, int64_t after) {
  return cli::Format("%9s → %-9s %s", cli::FormatSize(before).c_str(), cli::FormatSize(after).c_str(),
                     Smaller(before, after).c_str());
}

void NoteLine(cli::Ctx& ctx, std::string_view name, std::string_view note, size_t width) {
  if (ctx.Recording()) {
    ctx.Record(cli::SkippedRecord(std::string(name), std::string(note)));
    return;
  }
  std::string dash = "-", text(note);
  if (ctx.style().on) {
    dash = ctx.style().Dim(dash);
    text = ctx.style().Dim(text);
  }
  ctx.Printf("%s %s  %s\n", dash.c_str(), Pad(name, width).c_str(), text.c_str());
}

cli::Status ForEachInput(cli::Ctx& ctx, const std::vector<std::string>& inputs,
                         const std::function<cli::Status(const std::string&)>& fn) {
  bool failed = false;
  int64_t number = 0, total = static_cast<int64_t>(inputs.size());
  for (const std::string& input : inputs) {
    ctx.progress().Item(++number, total, input);
    cli::Status st = fn(input);
    ctx.EndItem();
    if (st) continue;
    // A wrong -o for several inputs is wrong for all of them: said once, as a usage error.
    if (st.error().IsUsage()) return st;
    failed = true;
    if (st.error().IsReported()) continue;
    const std::string message = cli::PathErr(st.error()).message();
    ctx.Warnf("%s", message.c_str());
    if (ctx.Recording()) ctx.Record(cli::FailedRecord(input, message));
  }
  if (failed) return cli::Fail(cli::Error::Reported());
  return {};
}

}  // namespace brindle::images
