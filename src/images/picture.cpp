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
#include "cli/run_control.h"
#include "cli/strings.h"
#include "cli/terminal_text.h"
#include "images/codecs.h"
#include "images/colour.h"
#include "images/jpeg_segments.h"
#include "images/library_picture.h"
#include "images/png_chunks.h"
#include "images/scale.h"
#include "images/scale16.h"
#include "images/stated.h"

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

// What the whole work on the picture takes.
PictureWork workFor(const Header& head, const LoadPlan& plan, int64_t fileBytes, bool eightBit,
                    int orientation) {
  PictureWork work;
  work.fileBytes = fileBytes;
  work.width = head.width;
  work.height = head.height;
  work.decodedBytesPerPixel = eightBit ? head.decodedBytesPerPixel / 2 : head.decodedBytesPerPixel;
  work.decoderBytes = head.decoderBytes;
  work.encode = plan.encodeFor ? plan.encodeFor(head.format) : EncodeKind::kPNG;
  if (plan.scaledTo) {
    const bool turned = orientation >= 5 && orientation <= 8;
    auto [w, h] = turned ? plan.scaledTo(head.height, head.width) : plan.scaledTo(head.width, head.height);
    work.outWidth = w;
    work.outHeight = h;
  }
  return work;
}

// What libjpeg says when it was built without the arithmetic decoder.
constexpr std::string_view kNoArithmetic = "arithmetic coding is not implemented";

// Why libjpeg cannot read a JPEG it refused, when the frame says so: samples of another precision
// than 8 bits, lossless coding, or arithmetic coding when the decoder's message says it lacks it.
// Empty for anything else, which is damage.
std::string jpegRefusal(std::string_view data, std::string_view decoderMessage = "") {
  auto layout = JpegSegments(data);
  if (!layout) return "";
  uint8_t frame = 0;
  int precision = 0;
  for (const Seg& seg : layout->segs) {
    if (seg.marker < 0xC0 || seg.marker > 0xCF || seg.marker == 0xC4 || seg.marker == 0xC8 ||
        seg.marker == 0xCC)
      continue;
    frame = seg.marker;
    std::string_view p = seg.Payload(data);
    precision = p.empty() ? 0 : static_cast<uint8_t>(p[0]);
  }
  if (frame == 0) return "";
  if (precision != 0 && precision != 8) return cli::Format("uses %d-bit samples", precision);
  if (frame == 0xC3 || frame == 0xC7 || frame == 0xCB || frame == 0xCF) return "uses lossless coding";
  if (frame >= 0xC9 && decoderMessage.find(kNoArithmetic) != std::string_view::npos)
    return "uses arithmetic coding";
  return "";
}

// A picture whose memory is not free yet is read again once it is: its bytes are not held while
// it waits. Twice at most (the file could keep growing); then it waits holding them.
constexpr int kRereadsWhileWaiting = 2;

bool regularFile(const std::string& path) {
  struct stat st;
  return cli::Files().Stat(path, &st, true) == 0 && S_ISREG(st.st_mode);
}

cli::Result<Picture> loadBytes(const std::string& path, std::string bytes, const LoadPlan& plan,
                               MemoryReservation held, int rereads) {
  std::string_view data = bytes;
  if (auto format = LibraryFormatOf(data)) return LoadLibraryPicture(path, *format, std::move(bytes));
  const Decoder* dec = nullptr;
  std::optional<Header> head;
  for (const Decoder& d : kDecoders) {
    if (!d.is(data)) continue;
    dec = &d;
    head = d.probe(data);
    break;
  }
  if (dec && !head && IsJPEG(data)) {
    if (std::string why = jpegRefusal(data); !why.empty())
      return cli::Errorf("%s %s, which brindle cannot read", path.c_str(), why.c_str());
  }
  if (!dec || !head) return NotAPicture(path);
  if (auto st = CheckPictureSize(path, head->width, head->height); !st) return cli::Fail(st.error());
  Picture pic;
  pic.format = head->format;
  pic.size = static_cast<int64_t>(bytes.size());
  Stated stated = ReadStated(pic.format, data);

  // The memory the work will need is held before anything is decoded: a picture waits for it,
  // and one that needs more than the whole budget is refused. Colour profiles (and a PNG's stated
  // gamma) are applied to the samples as decoded, so only a picture without one is cut to 8 bits.
  const bool eightBit =
      plan.eightBit && head->halvesInEightBits && stated.icc.empty() && !stated.png.Stated();
  const int denom = pic.format == PictureFormat::kJPEG ? plan.jpegDenom : 1;
  PictureWork work = workFor(*head, plan, pic.size, eightBit, stated.orientation);
  if (denom > 1) {
    work.width = (work.width + denom - 1) / denom;
    work.height = (work.height + denom - 1) / denom;
  }
  const int64_t need = WorkBytes(work);
  MemoryGate& gate = PictureMemory();
  if (need > gate.budget())
    return cli::Errorf("%s", TooMuchMemory(path, work, head->bitsPerSample, gate.budget()).c_str());
  if (held.bytes() < need) {
    held.Release();
    if (auto now = gate.TryReserve(need)) {
      held = std::move(*now);
    } else if (rereads > 0 && regularFile(path)) {
      bytes = std::string();
      auto waited = gate.Reserve(need);
      if (!waited) return cli::Fail(waited.error());
      auto again = ReadFileLimited(path);
      if (!again) return cli::Fail(cli::PathErr(again.error()));
      return loadBytes(path, std::move(*again), plan, std::move(*waited), rereads - 1);
    } else {
      auto waited = gate.Reserve(need);
      if (!waited) return cli::Fail(waited.error());
      held = std::move(*waited);
    }
  }
  pic.memory = std::move(held);

  // CMYK has no place in any output, so CMYK pixels under a CMYK profile become sRGB through it
  // right here; the profile has then done its work and goes.
  CmykToRGB cmyk;
  if (pic.format == PictureFormat::kJPEG || pic.format == PictureFormat::kTIFF) {
    if (SpaceOf(stated.icc) == ProfileSpace::kCMYK) cmyk = CmykConverter(stated.icc);
  }
  cli::Result<Raster> img;
  if (denom > 1) {
    img = DecodeJPEGScaled(data, denom, cmyk);
  } else if (cmyk && pic.format == PictureFormat::kJPEG) {
    img = DecodeJPEGThrough(data, cmyk);
  } else if (cmyk) {
    img = DecodeTIFFThrough(data, cmyk);
  } else if (eightBit) {
    img = DecodePNGEightBit(data);
  } else {
    img = dec->decode(data);
  }
  if (!img) {
    if (pic.format == PictureFormat::kJPEG) {
      if (std::string why = jpegRefusal(data, img.error().message()); !why.empty())
        return cli::Errorf("%s %s, which brindle cannot read", path.c_str(), why.c_str());
    }
    return cli::Errorf("%s is damaged: %s", path.c_str(), img.error().message().c_str());
  }
  pic.img = std::move(*img);
  if (pic.format == PictureFormat::kGIF) pic.animated = GIFHasMoreFrames(data);
  if (!cmyk) pic.icc = std::move(stated.icc);
  // A PNG that states its gamma (and primaries) instead of a profile is given the profile they
  // describe, so that every output shows it as a viewer that honours the chunks does.
  if (pic.format == PictureFormat::kPNG && pic.icc.empty() && stated.png.Stated()) {
    bool grey = pic.img.kind == RasterKind::kGrey8 || pic.img.kind == RasterKind::kGrey16;
    pic.icc = GammaProfile(stated.png, grey);
  }
  // The TIFF decoder turns its pictures itself; the other formats are turned here, once.
  int orientation = pic.format == PictureFormat::kTIFF ? 1 : stated.orientation;
  if (orientation > 1) pic.img = Orient(std::move(pic.img), orientation);
  pic.res = stated.res;
  if (stated.orientation >= 5) std::swap(pic.res.x, pic.res.y);
  pic.raw = std::move(bytes);
  return pic;
}

}  // namespace

tl::unexpected<cli::Error> NotAPicture(const std::string& path) {
  return cli::Errorf(
      "%s is not a picture brindle can read (JPEG, PNG, GIF, BMP, TIFF, WebP, HEIC, AVIF or JPEG XL)",
      path.c_str());
}

cli::Status CheckPictureSize(const std::string& path, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > kMaxPixels || height > kMaxPixels || width * height > kMaxPixels)
    return cli::Errorf("%s is too large to open (%lld x %lld pixels)", path.c_str(),
                       static_cast<long long>(width), static_cast<long long>(height));
  return {};
}

cli::Result<Picture> Load(const std::string& path, const LoadPlan& plan) {
  auto bytes = ReadFileLimited(path);
  if (!bytes) return cli::Fail(cli::PathErr(bytes.error()));
  return LoadBytes(path, std::move(*bytes), plan);
}

cli::Result<Picture> LoadBytes(const std::string& path, std::string bytes, const LoadPlan& plan) {
  return loadBytes(path, std::move(bytes), plan, MemoryReservation(), kRereadsWhileWaiting);
}

cli::Result<std::string> ReadFileLimited(const std::string& path) {
  struct stat st;
  if (cli::Files().Stat(path, &st, true) != 0) return cli::PathFail("stat", path);
  if (S_ISREG(st.st_mode) && st.st_size > kMaxFileBytes)
    return cli::Errorf("%s is larger than 1 GB", path.c_str());
  // Also a file that grows past the limit while it is read, or a pipe that never ends.
  auto bytes = cli::ReadFile(path, static_cast<size_t>(kMaxFileBytes));
  if (!bytes && bytes.error().errnum() == EFBIG) return cli::Errorf("%s is larger than 1 GB", path.c_str());
  return bytes;
}

Raster Resize(const Raster& img, int width, int height, ScaleLight light) {
  if (img.kind == RasterKind::kGrey16 || img.kind == RasterKind::kRGBA16)
    return Scale16(img, width, height, light);
  Raster scaled = ScaleRGBA(img, width, height, ScaleOrder::kAuto, light);
  if (img.kind != RasterKind::kGrey8) return scaled;
  // The scaler treats the three channels alike, so a grey picture's channels stay equal.
  Raster grey = Raster::Make(RasterKind::kGrey8, width, height);
  for (size_t i = 0; i < grey.pix.size(); i++) grey.pix[i] = scaled.pix[4 * i];
  return grey;
}

cli::Result<std::string> EncodeJPEG(const Raster& img, int quality, std::string_view icc, Resolution res) {
  std::string profile(icc);
  Raster converted;
  const Raster* src = &img;
  const bool grey = img.kind == RasterKind::kGrey8 || img.kind == RasterKind::kGrey16;
  cli::Result<std::string> jpeg;
  if (grey && (profile.empty() || SpaceOf(profile) == ProfileSpace::kGrey)) {
    if (img.kind == RasterKind::kGrey16) {
      converted = Raster::Make(RasterKind::kGrey8, img.width, img.height);
      for (size_t i = 0; i < converted.pix.size(); i++) converted.pix[i] = img.pix[2 * i];
      src = &converted;
    }
    jpeg = EncodeJPEGRaster(*src, quality);
  } else {
    if (!profile.empty() && SpaceOf(profile) != ProfileSpace::kRGB) {
      converted = CopyToRGBA(img);
      FitProfileToRGB(converted, profile);
      src = &converted;
    }
    if (src->kind == RasterKind::kRGB8 || (src->kind == RasterKind::kRGBAP8 && IsOpaque(*src))) {
      jpeg = EncodeJPEGRaster(*src, quality);
    } else {
      jpeg = EncodeJPEGRaster(OnWhite(CopyToRGBA(*src)), quality);
    }
  }
  if (!jpeg) return jpeg;
  if (!profile.empty()) *jpeg = WithICC(*jpeg, profile);
  return WithJFIF(*jpeg, res);
}

cli::Result<std::string> EncodePNG(Raster img, std::string_view icc, Resolution res) {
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
  if (!png) return png;
  if (!profile.empty()) *png = PngInsertAfterIHDR(*png, PngChunk("iCCP", IccpData(profile)));
  if (res.Known()) *png = PngInsertAfterIHDR(*png, PngChunk("pHYs", PhysData(res)));
  return png;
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
  static const char* const kPictureExts[] = {"jpg",  "jpeg", "jpe",  "png",  "gif",  "bmp", "tif",
                                             "tiff", "webp", "heic", "heif", "avif", "jxl"};
  if (std::find(std::begin(kPictureExts), std::end(kPictureExts), e) == std::end(kPictureExts)) return {};
  if (KeepExt(output.out, format) == "." + e) return {};
  std::string what = format == PictureFormat::kPDF ? "a PDF" : "a " + ShownFormat(format) + " picture";
  return cli::Errorf("%s would hold %s; give it the extension %s", output.out.c_str(), what.c_str(),
                     OutExt(format).c_str());
}

size_t NameWidth(const std::vector<std::string>& args) {
  size_t w = 0;
  for (const auto& a : args) w = std::max(w, cli::RuneCount(cli::ShownName(a)));
  return std::min(w, kMaxNameWidth);
}

std::string Pad(std::string_view text, size_t width) { return cli::PadRight(cli::ShownName(text), width); }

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
    if (ctx.StopRequested()) return cli::Fail(cli::Stopped());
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
