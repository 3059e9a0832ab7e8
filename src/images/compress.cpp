#include "images/compress.h"

#include <algorithm>

#include "cli/atomic_write.h"
#include "cli/flags.h"
#include "cli/format.h"
#include "cli/item_records.h"
#include "cli/numbers.h"
#include "cli/output_naming.h"
#include "cli/paths.h"
#include "cli/run.h"
#include "cli/terminal_text.h"
#include "images/batch.h"
#include "images/codecs.h"
#include "images/colour.h"
#include "images/commands.h"
#include "images/decode_scale.h"
#include "images/delivery.h"
#include "images/output_extension.h"
#include "images/picture.h"
#include "images/picture_encode.h"
#include "images/report_lines.h"
#include "images/scale.h"

namespace brindle::images {
namespace {

// Quality at which the size search gives up and narrows instead; an explicit lower quality takes
// its place.
constexpr int kLowestQuality = 30;
constexpr double kNarrowStep = 0.9;
constexpr int kSmallestSide = 16;

// The counters have no lock, so add is called from the finishing step and not from the worker
// part. Pictures that failed or were left alone are not counted.
struct Tally {
  int64_t count = 0, before = 0, after = 0;
  void add(int64_t b, int64_t a) {
    count++;
    before += b;
    after += a;
  }
};

// Height that keeps the aspect ratio at the new width: the integer part of h x width / w + 0.5.
int keepAspect(int w, int h, int64_t width) {
  auto v = static_cast<int64_t>(static_cast<double>(h) * static_cast<double>(width) / w + 0.5);
  // A very flat picture would round to height 0: 5000x2 at width 100 gives 0.04 + 0.5, cut to 0,
  // and is raised to 1.
  return static_cast<int>(std::max<int64_t>(v, 1));
}

// max and width limit nothing unless above 0. qualityGiven tells a typed quality from the default,
// which the size search does not use as its ceiling.
struct Settings {
  int quality;
  bool qualityGiven;
  int64_t max;
  int64_t width;
};

// Decodes and encodes one picture on a worker; the returned step names, saves and prints it.
FinishStep prepareCompress(cli::Ctx& ctx, const cli::Output& output, const std::string& input, size_t width,
                           Tally& tally, const Settings& s) {
  auto raw = ReadInput(ctx, input);
  if (!raw) return Failed(raw.error());
  // The output's name is known from the first bytes, so a taken one is refused before any work.
  bool png = IsPNG(*raw);
  PictureFormat written = png ? PictureFormat::kPNG : PictureFormat::kJPEG;
  if (auto st = CheckOutName(output, written); !st) return Failed(st.error());
  if (auto path = ResultPath(output, input, "-small", KeepExt(input, written)); !path)
    return Failed(path.error());
  LoadPlan plan;
  plan.encodeFor = [](PictureFormat f) {
    return f == PictureFormat::kPNG ? EncodeKind::kPNG : EncodeKind::kJPEG;
  };
  plan.scaledTo = [&](int64_t w, int64_t h) -> std::pair<int64_t, int64_t> {
    if (s.width <= 0 || s.width >= w) return {0, 0};
    return {s.width, keepAspect(static_cast<int>(w), static_cast<int>(h), s.width)};
  };
  // A JPEG narrowed with --width is reduced by its IDCT first, as resize-image does it.
  const JpegDecodePlan reduce = PlanJpegDecode(*raw, plan.scaledTo);
  plan.jpegDenom = reduce.denom;
  plan.files = &ctx.files();
  auto pic = LoadBytes(ShownInput(input), std::move(*raw), plan);
  if (!pic) return Failed(pic.error());
  const bool reduced = pic->format == PictureFormat::kJPEG && reduce.denom > 1;
  int W = reduced ? static_cast<int>(reduce.width) : pic->img.width;
  int H = reduced ? static_cast<int>(reduce.height) : pic->img.height;
  bool narrow = s.width > 0 && s.width < W;
  if (!narrow && s.max > 0 && pic->size <= s.max && !s.qualityGiven) {
    return [&ctx, &output, input, width, max = s.max,
            raw = ToStdout(output) ? std::move(pic->raw) : std::string()]() -> cli::Status {
      return LeftAlone(ctx, output, input, raw, "already under " + cli::FormatSize(max) + ", left alone",
                       width);
    };
  }

  std::string bytes, note, pending;
  if (png) {
    cli::Result<std::string> enc;
    if (narrow) {
      enc = EncodePNG(Resize(pic->img, static_cast<int>(s.width), keepAspect(W, H, s.width)), pic->icc,
                      pic->res);
    } else {
      enc = EncodePNG(std::move(pic->img), pic->icc, pic->res);
    }
    if (!enc) return Failed(enc.error());
    bytes = std::move(*enc);
    if (s.max > 0 && static_cast<int64_t>(bytes.size()) > s.max)
      pending = cli::Format(
          "%s: best lossless size is %s, over the %s you asked for; try brindle %s --to jpg and "
          "compress that",
          input.c_str(), cli::FormatSize(static_cast<int64_t>(bytes.size())).c_str(),
          cli::FormatSize(s.max).c_str(), std::string(kConvertImage.name).c_str());
  } else {
    // Once, not in every step of the size search. A grey picture is written grey, so only a grey
    // profile goes with it.
    if (pic->img.kind == RasterKind::kGrey8 || pic->img.kind == RasterKind::kGrey16) {
      FitProfileToGrey(pic->icc);
    } else {
      FitProfileToRGB(pic->img, pic->icc);
    }
    // A reduced decode is brought to the width here, so that its height keeps the full size's aspect.
    if (reduced) pic->img = Resize(pic->img, static_cast<int>(s.width), keepAspect(W, H, s.width));
    auto enc =
        CompressJPEG(pic->img, pic->icc, s.quality, s.qualityGiven, s.max, reduced ? 0 : s.width, pic->res);
    if (!enc) return Failed(enc.error().Wrap(input + ": "));
    bytes = std::move(enc->bytes);
    note = std::move(enc->note);
    if (pic->format == PictureFormat::kGIF) note = JoinNote(note, "first frame only");
  }

  const int64_t before = pic->size, after = static_cast<int64_t>(bytes.size());
  if (!narrow && after >= before) {
    return [&ctx, &output, input, width, pending,
            raw = ToStdout(output) ? std::move(pic->raw) : std::string()]() -> cli::Status {
      if (auto st = LeftAlone(ctx, output, input, raw,
                              "already as small as it goes at this setting, left alone", width);
          !st) {
        return st;
      }
      if (!pending.empty()) return cli::Fail(cli::Error::Plain(pending));
      return {};
    };
  }

  return [&ctx, &output, &tally, input, width, written, before, after, bytes = std::move(bytes),
          note = std::move(note), pending = std::move(pending)]() -> cli::Status {
    auto path = ResultPath(output, input, "-small", KeepExt(input, written));
    if (!path) return cli::Fail(path.error());
    if (auto st = Deliver(ctx, output, *path, bytes); !st) return st;
    tally.add(before, after);
    if (ctx.Recording()) ctx.Record(cli::WrittenRecord(input, *path, before, after, note));

    const cli::Style& style = ctx.style();
    std::string line =
        Pad(ShownInput(input), width) + "  " + SizeLine(before, after) + "  " +
        style.Dim(*path == kStdStream ? "standard output" : cli::ShownName(cli::BaseName(*path)));
    if (!note.empty()) line += style.Dim("  (" + note + ")");
    ResultLine(ctx, *path, line);
    if (!pending.empty()) {
      ctx.Warnf("%s", pending.c_str());
      return cli::Fail(cli::Error::Reported());
    }
    return {};
  };
}

}  // namespace

cli::Result<CompressedJPEG> CompressJPEG(const Raster& img, std::string_view icc, int quality,
                                         bool qualityGiven, int64_t maxBytes, int64_t widthLimit,
                                         Resolution res) {
  // Flattening an opaque picture changes nothing, so it is encoded or narrowed straight from its
  // own form when the encoder takes that form (RGB, or RGBA), without a working copy.
  bool narrow = widthLimit > 0 && widthLimit < img.width;
  int nw = static_cast<int>(widthLimit), nh = keepAspect(img.width, img.height, widthLimit);
  Raster owned;
  const Raster* basePtr = &img;
  if (auto flat = FlattenedForJPEG(img)) {
    owned = std::move(*flat);
    basePtr = &owned;
  } else if (!narrow && img.kind != RasterKind::kRGB8 && img.kind != RasterKind::kRGBAP8 &&
             img.kind != RasterKind::kGrey8) {
    owned = CopyToRGBA(img);
    basePtr = &owned;
  }
  if (narrow) {
    owned = Resize(*basePtr, nw, nh);
    basePtr = &owned;
  }
  const Raster& base = *basePtr;
  CompressedJPEG out;
  if (maxBytes <= 0) {
    auto enc = EncodeJPEG(base, quality, icc, res);
    if (!enc) return cli::Fail(enc.error());
    out.bytes = std::move(*enc);
    return out;
  }

  int hi = qualityGiven ? quality : 100;
  int lo = std::min(hi, kLowestQuality);
  int w = base.width, h = base.height;
  Raster narrowed;
  const Raster* current = &base;
  std::string best;
  for (;;) {
    auto enc = EncodeJPEG(*current, lo, icc, res);
    if (!enc) return cli::Fail(enc.error());
    if (static_cast<int64_t>(enc->size()) <= maxBytes) {
      best = std::move(*enc);
      break;
    }
    w = static_cast<int>(w * kNarrowStep);
    if (w < kSmallestSide) return cli::Errorf("cannot fit %s, even tiny", cli::FormatSize(maxBytes).c_str());
    h = static_cast<int>(h * kNarrowStep);
    if (h < kSmallestSide) return cli::Errorf("cannot fit %s, even tiny", cli::FormatSize(maxBytes).c_str());
    narrowed = Resize(base, w, h);  // always from the base, so quality never degrades step by step
    current = &narrowed;
  }
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    auto enc = EncodeJPEG(*current, mid, icc, res);
    if (!enc) return cli::Fail(enc.error());
    if (static_cast<int64_t>(enc->size()) > maxBytes) {
      hi = mid - 1;
    } else {
      best = std::move(*enc);
      lo = mid;
    }
  }
  out.bytes = std::move(best);
  out.note = cli::Format("quality %d", lo);
  if (w != base.width) out.note += cli::Format(", %d px wide", w);
  return out;
}

namespace {

constexpr std::string_view kExamples[] = {"brindle compress photo.jpg --max 200KB",
                                          "brindle compress *.jpg --width 1600 -q 75",
                                          "brindle compress screenshot.png -o small/"};
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "files",
     .kind = cli::ArgKind::kFile,
     .multi = true,
     .required = true,
     .desc = "the pictures to compress"},
};

}  // namespace

constinit const cli::Command kCompressImage = {
    .name = "compress-image",
    .alias = "compress",
    .group = cli::Group::kImages,
    .summary = "Make JPEG and PNG pictures smaller",
    .usage = "[flags] <image>...",
    .examples = kExamples,
    .glob = true,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      int64_t* quality = f.Int("q,quality", 80, "JPEG quality, `1-100`");
      f.Range(1, 100, "--quality must be between 1 and 100");
      int64_t* max = f.Size(
          "max", "",
          "make each file fit in `size`, like 200KB (1 KB = 1024 bytes): finds the best quality that fits, "
          "then narrows the picture");
      int64_t* width = f.Int("width", 0, "never wider than `pixels`");
      f.Range(0, std::nullopt, "--width must be a positive number of pixels");
      std::string* out = f.Out(
          "write to this file, or into this folder, or - for standard output (default: next to the input, "
          "named -small)");
      bool* force = f.Force();
      int64_t* jobs = JobsFlag(f);
      bool* json = f.Bool("json", "print one JSON record per picture instead of the table");
      cli::Flags* flags = &f;
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        if (args.empty()) return cli::Usagef("give at least one picture to compress");
        if (*quality < 1 || *quality > 100) return cli::Usagef("--quality must be between 1 and 100");
        if (*width < 0) return cli::Usagef("--width must be a positive number of pixels");
        Settings s{static_cast<int>(*quality), flags->Given("quality"), *max, *width};
        cli::Output output{ctx.files(), *out, *force, args};
        if (auto st = CheckStreams(ctx, output, *json); !st) return st;
        if (*json) ctx.BeginRecords();
        args = WithoutEarlierOutputs(ctx, output, args, "-small");
        output.inputs = args;
        size_t nameWidth = NameWidth(args);
        Tally tally;
        auto workers = JobCount(ctx, *flags, *jobs);
        if (!workers) return cli::Fail(workers.error());
        cli::Status st = ForEachInputAtOnce(ctx, args, *workers, [&](const std::string& input) {
          return prepareCompress(ctx, output, input, nameWidth, tally, s);
        });
        if (ctx.Recording()) {
          if (auto written = ctx.EndRecords(); !written) return written;
        } else if (tally.count > 1 && !ToStdout(output)) {
          ctx.Printf("%s %s\n", Pad("Total", nameWidth + 2).c_str(),
                     SizeLine(tally.before, tally.after).c_str());
        }
        return st;
      };
    },
    .tool = {.args = kToolArgs},
};

}  // namespace brindle::images
