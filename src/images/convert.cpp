// convert-image: re-encodes pictures as JPEG, PNG or GIF under the input's name with the new
// extension (or "-converted" when that name is taken).
#include "cli/atomic_write.h"
#include "cli/flags.h"
#include "cli/format.h"
#include "cli/item_records.h"
#include "cli/numbers.h"
#include "cli/output_naming.h"
#include "cli/paths.h"
#include "cli/run.h"
#include "cli/strings.h"
#include "cli/terminal_text.h"
#include "images/batch.h"
#include "images/colour.h"
#include "images/commands.h"
#include "images/delivery.h"
#include "images/gif_quant.h"
#include "images/output_extension.h"
#include "images/picture.h"
#include "images/picture_encode.h"
#include "images/report_lines.h"

namespace brindle::images {
namespace {

// Decodes and encodes one picture on a worker; the returned step names, saves and prints it.
FinishStep prepareConvert(cli::Ctx& ctx, const cli::Output& output, const std::string& input,
                          PictureFormat target, int quality, size_t nameWidth) {
  if (auto st = CheckOutName(output, target); !st) return Failed(st.error());
  LoadPlan plan;
  // A GIF's palette is chosen from the decoded samples, so only JPEG work is cut to 8 bits early.
  plan.eightBit = target == PictureFormat::kJPEG;
  plan.encodeFor = [target](PictureFormat) {
    return target == PictureFormat::kJPEG ? EncodeKind::kJPEG : EncodeKind::kPNG;
  };
  auto pic = LoadInput(ctx, input, plan);
  if (!pic) return Failed(pic.error());
  cli::Result<std::string> bytes;
  if (target == PictureFormat::kGIF) {
    // GIF carries no profile, so the colours it describes are made sRGB first.
    if (!pic->icc.empty()) ConvertToSRGB(pic->img, pic->icc);
    bytes = EncodeGIF(pic->img);
  } else if (target == PictureFormat::kPNG) {
    bytes = EncodePNG(std::move(pic->img), pic->icc, pic->res);
  } else {
    bytes = EncodeJPEG(pic->img, quality, pic->icc, pic->res);
  }
  if (!bytes) return Failed(bytes.error().Wrap(input + ": "));

  return [&ctx, &output, input, target, nameWidth, format = pic->format, animated = pic->animated,
          before = pic->size, bytes = std::move(*bytes)]() -> cli::Status {
    std::string ext = OutExt(target);
    cli::Result<std::string> path = std::string(kStdStream);
    if (!ToStdout(output)) {
      path = output.Pick(input, "", ext);
      if (!path) return cli::Fail(path.error());
      if (output.out.empty() && !output.Check(*path)) {
        path = output.Pick(input, "-converted", ext);
        if (!path) return cli::Fail(path.error());
      }
      if (auto st = output.Check(*path); !st) return st;
    }
    if (auto st = Deliver(ctx, output, *path, bytes); !st) return st;
    const auto after = static_cast<int64_t>(bytes.size());
    if (ctx.Recording()) {
      ctx.Record(cli::WrittenRecord(input, *path, before, after, animated ? "first frame only" : "")
                     .Set("from", std::string(FormatName(format)))
                     .Set("to", std::string(FormatName(target))));
    }
    const cli::Style& style = ctx.style();
    std::string note = animated ? style.Dim("  (first frame only)") : "";
    ResultLine(
        ctx, *path,
        cli::Format(
            "%s  %s → %s  %s  %s%s", Pad(ShownInput(input), nameWidth).c_str(), ShownFormat(format).c_str(),
            ShownFormat(target).c_str(), style.Dim(cli::FormatSize(after)).c_str(),
            style.Dim(*path == kStdStream ? "standard output" : cli::ShownName(cli::BaseName(*path))).c_str(),
            note.c_str()));
    return {};
  };
}

}  // namespace

namespace {

constexpr std::string_view kExamples[] = {"brindle convert screenshot.png --to jpg",
                                          "brindle convert *.webp --to png",
                                          "brindle convert logo.png --to gif -o web/"};
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "files",
     .kind = cli::ArgKind::kFile,
     .multi = true,
     .required = true,
     .desc = "the pictures to convert"},
};

}  // namespace

constinit const cli::Command kConvertImage = {
    .name = "convert-image",
    .alias = "convert",
    .group = cli::Group::kImages,
    .summary = "Change a picture to JPG, PNG or GIF",
    .usage = "--to jpg|png|gif [flags] <image>...",
    .examples = kExamples,
    .glob = true,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      std::string* to = f.String("to", "", "the new format: `jpg`, png or gif");
      f.Choices({"jpg", "png", "gif"}, "--to must be jpg, png or gif (not %s)",
                {"jpeg", ".jpg", ".jpeg", ".png", ".gif"});
      f.Required();
      int64_t* quality = f.Int("q,quality", 90, "JPEG quality, `1-100`");
      f.Range(1, 100, "--quality must be between 1 and 100");
      std::string* out = f.Out(
          "write to this file, or into this folder, or - for standard output (default: next to the input, "
          "same name)");
      bool* force = f.Force();
      int64_t* jobs = JobsFlag(f);
      bool* json = f.Bool("json", "print one JSON record per picture instead of the lines");
      cli::Flags* flags = &f;
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        std::string name = *to;
        if (!name.empty() && name[0] == '.') name.erase(0, 1);
        name = cli::ToLowerASCII(name);
        if (name == "jpg") name = "jpeg";
        if (to->empty()) return cli::Usagef("say the new format with --to jpg, --to png or --to gif");
        std::optional<PictureFormat> target = FormatNamed(name);
        if (target != PictureFormat::kJPEG && target != PictureFormat::kPNG && target != PictureFormat::kGIF)
          return cli::Usagef("--to must be jpg, png or gif (not %s)", cli::Quote(*to).c_str());
        if (args.empty()) return cli::Usagef("give at least one picture to convert");
        if (*quality < 1 || *quality > 100) return cli::Usagef("--quality must be between 1 and 100");
        cli::Output output{ctx.files(), *out, *force, args};
        if (auto st = CheckStreams(ctx, output, *json); !st) return st;
        if (*json) ctx.BeginRecords();
        size_t nameWidth = NameWidth(args);
        int q = static_cast<int>(*quality);
        auto workers = JobCount(ctx, *flags, *jobs);
        if (!workers) return cli::Fail(workers.error());
        cli::Status st = ForEachInputAtOnce(ctx, args, *workers, [&](const std::string& input) {
          return prepareConvert(ctx, output, input, *target, q, nameWidth);
        });
        if (auto written = ctx.EndRecords(); !written) return written;
        return st;
      };
    },
    .tool = {.args = kToolArgs},
};

}  // namespace brindle::images
