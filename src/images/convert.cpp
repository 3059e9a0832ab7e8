// convert-image: re-encodes pictures as JPEG, PNG or GIF under the input's name with the new
// extension (or "-converted" when that name is taken).
#include "cli/atomic_write.h"
#include "cli/flags.h"
#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/output_naming.h"
#include "cli/paths.h"
#include "cli/run.h"
#include "cli/strings.h"
#include "images/batch.h"
#include "images/colour.h"
#include "images/commands.h"
#include "images/gif_quant.h"
#include "images/picture.h"

namespace brindle::images {
namespace {

// Decodes and encodes one picture on a worker; the returned step names, saves and prints it.
FinishStep prepareConvert(cli::Ctx& ctx, const cli::Output& output, const std::string& input,
                          PictureFormat target, int quality, size_t nameWidth) {
  if (auto st = CheckOutName(output, target); !st) return Failed(st.error());
  auto pic = Load(input);
  if (!pic) return Failed(pic.error());
  cli::Result<std::string> bytes;
  if (target == PictureFormat::kGIF) {
    // GIF carries no profile, so the colours it describes are made sRGB first.
    if (!pic->icc.empty()) ConvertToSRGB(pic->img, pic->icc);
    bytes = EncodeGIF(pic->img);
  } else if (target == PictureFormat::kPNG) {
    bytes = EncodePNG(std::move(pic->img), pic->icc);
  } else {
    bytes = EncodeJPEG(pic->img, quality, pic->icc);
  }
  if (!bytes) return Failed(bytes.error().Wrap(input + ": "));

  return [&ctx, &output, input, target, nameWidth, format = pic->format, animated = pic->animated,
          bytes = std::move(*bytes)]() -> cli::Status {
    std::string ext = OutExt(target);
    auto path = output.Pick(input, "", ext);
    if (!path) return cli::Fail(path.error());
    if (output.out.empty() && !output.Check(*path)) {
      path = output.Pick(input, "-converted", ext);
      if (!path) return cli::Fail(path.error());
    }
    if (auto st = output.Check(*path); !st) return st;
    if (auto st = output.Save(*path, bytes); !st) return st;
    const cli::Style& style = ctx.style();
    std::string note = animated ? style.Dim("  (first frame only)") : "";
    ctx.Done("%s  %s → %s  %s  %s%s", Pad(input, nameWidth).c_str(), ShownFormat(format).c_str(),
             ShownFormat(target).c_str(),
             style.Dim(cli::FormatSize(static_cast<int64_t>(bytes.size()))).c_str(),
             style.Dim(cli::BaseName(*path)).c_str(), note.c_str());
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
      f.Choices({"jpg", "png", "gif"});
      int64_t* quality = f.Int("q,quality", 90, "JPEG quality, `1-100`");
      std::string* out =
          f.Out("write to this file, or into this folder (default: next to the input, same name)");
      bool* force = f.Force();
      int64_t* jobs = JobsFlag(f);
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
        cli::Output output{*out, *force, args};
        size_t nameWidth = NameWidth(args);
        int q = static_cast<int>(*quality);
        auto workers = JobCount(ctx, *flags, *jobs);
        if (!workers) return cli::Fail(workers.error());
        return ForEachInputAtOnce(ctx, args, *workers, [&](const std::string& input) {
          return prepareConvert(ctx, output, input, *target, q, nameWidth);
        });
      };
    },
    .tool = {.args = kToolArgs},
};

}  // namespace brindle::images
