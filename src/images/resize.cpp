#include "images/resize.h"

#include <cmath>
#include <limits>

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
#include "images/commands.h"
#include "images/decode_scale.h"
#include "images/delivery.h"
#include "images/jpeg_segments.h"
#include "images/output_extension.h"
#include "images/picture.h"
#include "images/picture_encode.h"
#include "images/report_lines.h"
#include "images/scale.h"

namespace brindle::images {
namespace {

constexpr int64_t kMaxSide = 30'000;

// Rounded half away from zero, at least 1, saturating far beyond any limit.
int64_t nearest(double v) {
  double r = std::round(v);
  // Written as a negated test so that NaN, which fails every ordered comparison, also ends up as
  // 1.
  if (!(r >= 1)) return 1;
  // Converting a double that does not fit int64_t is undefined, so huge values stop here, still
  // far above kMaxSide.
  if (r > 1e15) return int64_t{1'000'000'000'000'000};
  return static_cast<int64_t>(r);
}

struct Settings {
  int64_t width, height;
  bool exact;
  double percent;
  int quality;
};

// Decodes, scales and encodes one picture on a worker; the returned step names, saves and prints it.
FinishStep prepareResize(cli::Ctx& ctx, const cli::Output& output, const std::string& input, size_t nameWidth,
                         const Settings& s) {
  auto raw = ReadInput(ctx, input);
  if (!raw) return Failed(raw.error());
  // A JPEG's upright size and the target are known from its header, so its IDCT can take the
  // first steps of a large reduction.
  const JpegDecodePlan reduce =
      PlanJpegDecode(*raw, [&](int64_t w, int64_t h) -> std::pair<int64_t, int64_t> {
        Size want = TargetSize(w, h, s.width, s.height, s.exact, s.percent);
        return {want.width, want.height};
      });
  const int denom = reduce.denom;
  const int64_t fullW = reduce.width, fullH = reduce.height;
  LoadPlan plan;
  plan.encodeFor = [](PictureFormat f) {
    return f == PictureFormat::kJPEG ? EncodeKind::kJPEG : EncodeKind::kPNG;
  };
  // 16-bit pictures stay 16-bit through the scaler, so nothing is cut to 8 bits early.
  plan.scaledTo = [&](int64_t w, int64_t h) -> std::pair<int64_t, int64_t> {
    Size to = TargetSize(w, h, s.width, s.height, s.exact, s.percent);
    if (to.width > kMaxSide || to.height > kMaxSide) return {0, 0};  // refused once loaded
    return {to.width, to.height};
  };
  plan.jpegDenom = denom;
  plan.files = &ctx.files();
  auto pic = LoadBytes(input == kStdStream ? "standard input" : input, std::move(*raw), plan);
  if (!pic) return Failed(pic.error());
  int w = denom > 1 ? static_cast<int>(fullW) : pic->img.width;
  int h = denom > 1 ? static_cast<int>(fullH) : pic->img.height;
  Size to = TargetSize(w, h, s.width, s.height, s.exact, s.percent);
  if (to.width > kMaxSide || to.height > kMaxSide || to.width * to.height > kMaxPixels)
    return Failed(cli::Errorf("%s: %lld x %lld pixels is more than brindle will make", input.c_str(),
                              static_cast<long long>(to.width), static_cast<long long>(to.height))
                      .value());
  int nw = static_cast<int>(to.width), nh = static_cast<int>(to.height);
  bool jpeg = pic->format == PictureFormat::kJPEG;
  PictureFormat written = jpeg ? PictureFormat::kJPEG : PictureFormat::kPNG;
  if (auto st = CheckOutName(output, written); !st) return Failed(st.error());
  Raster scaled = Resize(pic->img, nw, nh, ScaleLight::kLinear);
  auto bytes = jpeg ? EncodeJPEG(scaled, s.quality, pic->icc, pic->res)
                    : EncodePNG(std::move(scaled), pic->icc, pic->res);
  if (!bytes) return Failed(bytes.error());
  return [&ctx, &output, input, nameWidth, w, h, nw, nh, written, animated = pic->animated,
          before = pic->size, bytes = std::move(*bytes)]() -> cli::Status {
    auto path = ResultPath(output, input, cli::Format("-%dx%d", nw, nh), KeepExt(input, written));
    if (!path) return cli::Fail(path.error());
    if (auto st = Deliver(ctx, output, *path, bytes); !st) return st;
    const auto after = static_cast<int64_t>(bytes.size());
    if (ctx.Recording()) {
      ctx.Record(cli::WrittenRecord(input, *path, before, after, animated ? "first frame only" : "")
                     .Set("width", nw)
                     .Set("height", nh));
    }
    const cli::Style& style = ctx.style();
    std::string note = animated ? style.Dim("  (first frame only)") : "";
    ResultLine(
        ctx, *path,
        cli::Format(
            "%s  %d x %d → %d x %d  %s  %s%s", Pad(ShownInput(input), nameWidth).c_str(), w, h, nw, nh,
            style.Dim(cli::FormatSize(after)).c_str(),
            style.Dim(*path == kStdStream ? "standard output" : cli::ShownName(cli::BaseName(*path))).c_str(),
            note.c_str()));
    return {};
  };
}

}  // namespace

Size TargetSize(int64_t w, int64_t h, int64_t wantW, int64_t wantH, bool exact, double percent) {
  double dw = static_cast<double>(w), dh = static_cast<double>(h);
  // Each side is rounded on its own: 50 percent of 101 x 75 gives 50.5 and 37.5, so 51 x 38.
  if (percent > 0) return {nearest(dw * percent / 100), nearest(dh * percent / 100)};
  if (exact) return {wantW, wantH};
  if (wantW > 0 && wantH > 0) {
    // The smaller ratio keeps both sides inside the box: 4000 x 3000 into 1000 x 1000 takes
    // min(0.25, 0.333) and gives 1000 x 750. A ratio above 1 enlarges the picture.
    double sc = std::min(static_cast<double>(wantW) / dw, static_cast<double>(wantH) / dh);
    return {nearest(dw * sc), nearest(dh * sc)};
  }
  if (wantW > 0) return {wantW, nearest(static_cast<double>(wantW) * dh / dw)};
  return {nearest(static_cast<double>(wantH) * dw / dh), wantH};
}

namespace {

constexpr std::string_view kExamples[] = {"brindle resize photo.jpg --width 1200",
                                          "brindle resize *.png --percent 50",
                                          "brindle resize icon.png --width 512 --height 512 --exact"};
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "files",
     .kind = cli::ArgKind::kFile,
     .multi = true,
     .required = true,
     .desc = "the pictures to resize"},
};

}  // namespace

constinit const cli::Command kResizeImage = {
    .name = "resize-image",
    .alias = "resize",
    .group = cli::Group::kImages,
    .summary = "Change the size of pictures",
    .usage = "[flags] <image>...",
    .examples = kExamples,
    .glob = true,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      int64_t* width = f.Int("width", 0, "new width in `pixels`");
      f.Range(0, std::nullopt, "sizes must be positive numbers");
      int64_t* height = f.Int("height", 0, "new height in `pixels`");
      f.Range(0, std::nullopt, "sizes must be positive numbers");
      double* percent = f.Float("percent", 0, "scale to `percent` of the original size, like 50");
      f.Range(0, std::nullopt, "sizes must be positive numbers");
      bool* exact = f.Bool(
          "exact", "with --width and --height: stretch to exactly that size instead of fitting inside it");
      int64_t* quality = f.Int("q,quality", 90, "JPEG quality, `1-100`");
      f.Range(1, 100, "--quality must be between 1 and 100");
      std::string* out = f.Out(
          "write to this file, or into this folder, or - for standard output (default: next to the input, "
          "named "
          "-<width>x<height>)");
      bool* force = f.Force();
      int64_t* jobs = JobsFlag(f);
      bool* json = f.Bool("json", "print one JSON record per picture instead of the lines");
      cli::Flags* flags = &f;
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        if (args.empty()) return cli::Usagef("give at least one picture to resize");
        if (*width < 0 || *height < 0 || *percent < 0 || !std::isfinite(*percent))
          return cli::Usagef("sizes must be positive numbers");
        if (*percent > 0 && (*width > 0 || *height > 0))
          return cli::Usagef("use --percent on its own, or --width and/or --height");
        if (*percent == 0 && *width == 0 && *height == 0)
          return cli::Usagef("say the new size with --width, --height or --percent");
        if (*exact && !(*width > 0 && *height > 0))
          return cli::Usagef("--exact needs both --width and --height");
        if (*quality < 1 || *quality > 100) return cli::Usagef("--quality must be between 1 and 100");
        Settings s{*width, *height, *exact, *percent, static_cast<int>(*quality)};
        cli::Output output{ctx.files(), *out, *force, args};
        if (auto st = CheckStreams(ctx, output, *json); !st) return st;
        if (*json) ctx.BeginRecords();
        size_t nameWidth = NameWidth(args);
        auto workers = JobCount(ctx, *flags, *jobs);
        if (!workers) return cli::Fail(workers.error());
        cli::Status st = ForEachInputAtOnce(ctx, args, *workers, [&](const std::string& input) {
          return prepareResize(ctx, output, input, nameWidth, s);
        });
        if (auto written = ctx.EndRecords(); !written) return written;
        return st;
      };
    },
    .tool = {.args = kToolArgs},
};

}  // namespace brindle::images
