#include "images/picture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "cli/file_system.h"
#include "cli/format.h"
#include "cli/read_file.h"
#include "images/codecs.h"
#include "images/colour.h"
#include "images/jpeg_segments.h"
#include "images/library_picture.h"
#include "images/stated.h"

namespace brindle::images {
namespace {

// One row per readable format: is recognises the data, and probe supplies the format and size that
// are checked before decode runs.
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

bool regularFile(cli::FileSystem& fs, const std::string& path) {
  struct stat st;
  return fs.Stat(path, &st, true) == 0 && S_ISREG(st.st_mode);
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
    } else if (rereads > 0 && plan.files != nullptr && regularFile(*plan.files, path)) {
      bytes = std::string();
      auto waited = gate.Reserve(need);
      if (!waited) return cli::Fail(waited.error());
      auto again = ReadFileLimited(*plan.files, path);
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

cli::Result<Picture> Load(cli::FileSystem& fs, const std::string& path, const LoadPlan& plan) {
  auto bytes = ReadFileLimited(fs, path);
  if (!bytes) return cli::Fail(cli::PathErr(bytes.error()));
  LoadPlan readAgain = plan;
  readAgain.files = &fs;
  return LoadBytes(path, std::move(*bytes), readAgain);
}

cli::Result<Picture> LoadBytes(const std::string& path, std::string bytes, const LoadPlan& plan) {
  return loadBytes(path, std::move(bytes), plan, MemoryReservation(), kRereadsWhileWaiting);
}

cli::Result<std::string> ReadFileLimited(cli::FileSystem& fs, const std::string& path) {
  struct stat st;
  if (fs.Stat(path, &st, true) != 0) return fs.PathFail("stat", path);
  if (S_ISREG(st.st_mode) && st.st_size > kMaxFileBytes)
    return cli::Errorf("%s is larger than 1 GB", path.c_str());
  // Also a file that grows past the limit while it is read, or a pipe that never ends.
  auto bytes = cli::ReadFile(fs, path, static_cast<size_t>(kMaxFileBytes));
  if (!bytes && bytes.error().errnum() == EFBIG) return cli::Errorf("%s is larger than 1 GB", path.c_str());
  return bytes;
}

}  // namespace brindle::images
