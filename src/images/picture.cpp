#include "images/picture.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "cli/flags.h"
#include "cli/output.h"
#include "cli/text.h"
#include "images/codecs.h"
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
    return cli::Errorf("%s is not a picture brindle can read (JPEG, PNG, GIF, BMP, TIFF or WebP)", path.c_str());
  if (head->width <= 0 || head->height <= 0 || head->width > kMaxPixels || head->height > kMaxPixels ||
      head->width * head->height > kMaxPixels)
    return cli::Errorf("%s is too large to open (%lld x %lld pixels)", path.c_str(),
                       static_cast<long long>(head->width), static_cast<long long>(head->height));
  auto img = dec->decode(data);
  if (!img) return cli::Errorf("%s is damaged: %s", path.c_str(), img.error().message().c_str());

  Picture pic;
  pic.img = std::move(*img);
  pic.format = head->format;
  pic.size = static_cast<int64_t>(bytes.size());
  if (pic.format == "png") {
    pic.icc = PngICC(data);
  } else if (pic.format == "jpeg") {
    JpegInfo info;
    if (ReadJPEG(data, info)) {
      pic.icc = std::move(info.icc);
      if (info.orientation > 1) pic.img = Orient(ToRGBA(std::move(pic.img)), info.orientation);
    }
  }
  pic.raw = std::move(bytes);
  return pic;
}

cli::Result<std::string> ReadFileLimited(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return cli::PathFail("stat", path);
  if (S_ISREG(st.st_mode) && st.st_size > kMaxFileBytes)
    return cli::Errorf("%s is larger than 1 GB", path.c_str());
  return cli::ReadFile(path);
}

Raster Resize(const Raster& img, int width, int height) { return ScaleRGBA(img, width, height); }

cli::Result<std::string> EncodeJPEG(const Raster& img, int quality, std::string_view icc) {
  cli::Result<std::string> jpeg;
  if (img.kind == RasterKind::kRGB8 || (img.kind == RasterKind::kRGBAP8 && IsOpaque(img))) {
    jpeg = EncodeJPEGRaster(img, quality);
  } else {
    jpeg = EncodeJPEGRaster(OnWhite(CopyToRGBA(img)), quality);
  }
  if (!jpeg || icc.empty()) return jpeg;
  return WithICC(*jpeg, icc);
}

cli::Result<std::string> EncodePNG(Raster img, std::string_view icc) {
  auto png = EncodePNGRaster(ReducePNG(std::move(img)));
  if (!png || icc.empty()) return png;
  return PngInsertAfterIHDR(*png, PngChunk("iCCP", IccpData(icc)));
}

std::string FileExt(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "";
  size_t sep = path.find_last_of("/\\");
  if (sep != std::string_view::npos && sep > dot) return "";
  return std::string(path.substr(dot));
}

std::string OutExt(std::string_view format) {
  if (format == "jpeg") return ".jpg";
  return "." + std::string(format);
}

std::string KeepExt(std::string_view input, std::string_view format) {
  std::string e = FileExt(input);
  if (!e.empty()) e = cli::ToLowerASCII(e.substr(1));
  if ((format == "jpeg" && (e == "jpg" || e == "jpeg" || e == "jpe")) || (!e.empty() && e == format))
    return "." + e;
  return OutExt(format);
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
  for (const std::string& input : inputs) {
    cli::Status st = fn(input);
    if (st) continue;
    // A wrong -o for several inputs is wrong for all of them: said once, as a usage error.
    if (st.error().IsUsage()) return st;
    failed = true;
    if (!st.error().IsReported()) ctx.Warnf("%s", cli::PathErr(st.error()).message().c_str());
  }
  if (failed) return cli::Fail(cli::Error::Reported());
  return {};
}

}  // namespace brindle::images
