#include "images/strip.h"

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
#include "images/commands.h"
#include "images/delivery.h"
#include "images/output_extension.h"
#include "images/picture.h"
#include "images/report_lines.h"

#include <algorithm>

namespace brindle::images {

namespace {

constexpr size_t kLabelWidth = 11;

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); i++) {
    if (i > 0) out.append(sep);
    out.append(items[i]);
  }
  return out;
}

// Refuses an output name whose picture extension does not fit the container written.
cli::Status checkOutName(const cli::Output& rules, const std::string& container) {
  if (auto f = FormatNamed(container)) return CheckOutName(rules, *f);
  if (rules.out.empty() || rules.IntoFolder()) return {};
  std::string e = FileExt(rules.out);
  if (e.empty()) return {};
  e = cli::ToLowerASCII(e.substr(1));
  static const char* const kPictureExts[] = {"jpg",  "jpeg", "jpe",  "png",  "gif", "bmp", "tif",
                                             "tiff", "webp", "heic", "heif", "hif", "avif"};
  if (std::find(std::begin(kPictureExts), std::end(kPictureExts), e) == std::end(kPictureExts)) return {};
  const bool fits = container == "avif" ? e == "avif" : (e == "heic" || e == "heif" || e == "hif");
  if (fits) return {};
  return cli::Errorf("%s would hold a%s %s picture; give it the extension .%s", rules.out.c_str(),
                     container == "avif" ? "n" : "", cli::ToUpperASCII(container).c_str(), container.c_str());
}

std::string gpsLine(const PhotoReport& r) {
  // The order matters: readable coordinates win over XMP, and unreadable ones are mentioned only
  // when XMP shows no location either. Latitude 12.5, longitude -3.25 and altitude 35.4 print as
  // "yes: 12.500000, -3.250000 (35 m altitude)".
  if (r.exif.hasGPS) {
    std::string s = cli::Format("yes: %.6f, %.6f", r.exif.lat, r.exif.lon);
    if (r.exif.hasAlt) s += cli::Format(" (%.0f m altitude)", r.exif.alt);
    return s;
  }
  if (r.gpsInXMP) return "yes, in the XMP data";
  if (r.exif.gpsUnreadable) return "yes, but its coordinates cannot be read";
  if (r.exif.gpsBlock) return "no coordinates (an empty location block)";
  return "no";
}

std::string cameraLine(const ExifInfo& e) {
  std::string_view model = e.model;
  // A model that starts with the maker's name loses that prefix, so the name is not printed twice.
  // With both fields empty the trimmed result is empty, and checkOne then leaves the line out.
  if (!e.make.empty() && model.substr(0, e.make.size()) == e.make) model.remove_prefix(e.make.size());
  return std::string(cli::TrimSpace(e.make + " " + std::string(model)));
}

cli::Status checkOne(cli::Ctx& ctx, const std::string& path) {
  auto data = ReadInput(ctx, path);
  if (!data) return cli::Fail(data.error());
  auto r = InspectPhoto(ShownInput(path), *data);
  if (!r) return cli::Fail(r.error());
  if (ctx.Recording()) {
    cli::JValue hidden = cli::JValue::Array();
    for (const auto& kind : r->found) hidden.Push(kind);
    ctx.Record(cli::JValue::Object()
                   .Set("input", path)
                   .Set("status", "checked")
                   .Set("gps", r->exif.hasGPS || r->exif.gpsUnreadable || r->gpsInXMP)
                   .Set("camera", cameraLine(r->exif))
                   .Set("taken", r->exif.taken)
                   .Set("hidden", std::move(hidden)));
    return {};
  }

  auto line = [&](std::string_view label, std::string_view value) {
    std::string l = cli::PadRight(label, kLabelWidth);
    if (ctx.style().on) l = ctx.style().Dim(l);
    // The values come from the file (camera names, dates): shown with their controls escaped.
    ctx.Printf("  %s  %s\n", l.c_str(), cli::SafeMessage(value).c_str());
  };
  ctx.Println(path == kStdStream ? "standard input" : cli::ShownName(path));
  line("GPS", gpsLine(*r));
  if (std::string cam = cameraLine(r->exif); !cam.empty()) line("Camera", cam);
  if (!r->exif.taken.empty()) line("Taken", r->exif.taken);
  line("Hidden data", r->found.empty() ? "none" : join(r->found, ", "));
  return {};
}

// Reads and cleans one photo on a worker; the returned step names, saves and prints it.
FinishStep prepareStrip(cli::Ctx& ctx, const cli::Output& rules, const std::string& path, size_t width) {
  auto data = ReadInput(ctx, path);
  if (!data) return Failed(data.error());
  auto r = InspectPhoto(ShownInput(path), *data);
  if (!r) return Failed(r.error());
  if (r->removed.empty()) {
    return [&ctx, &rules, path, width, original = ToStdout(rules) ? std::move(*data) : std::string()]() {
      return LeftAlone(ctx, rules, path, original, "no hidden data found, left alone", width);
    };
  }
  if (auto st = checkOutName(rules, r->container); !st) return Failed(st.error());
  std::string removed = join(r->removed, ", ");
  const bool hadGPS = r->exif.hasGPS || r->exif.gpsUnreadable || r->gpsInXMP;
  if (hadGPS) removed += " (with the GPS location)";
  auto clean = StripPhoto(ShownInput(path), *data);
  return [&ctx, &rules, path, width, before = static_cast<int64_t>(data->size()), kinds = r->removed, hadGPS,
          removed = std::move(removed), clean = std::move(clean)]() -> cli::Status {
    auto out = ResultPath(rules, path, "-clean", FileExt(path));
    if (!out) return cli::Fail(out.error());
    if (!clean) return cli::Fail(clean.error());
    if (auto st = Deliver(ctx, rules, *out, *clean); !st) return st;
    if (ctx.Recording()) {
      cli::JValue list = cli::JValue::Array();
      for (const auto& kind : kinds) list.Push(kind);
      ctx.Record(cli::WrittenRecord(path, *out, before, static_cast<int64_t>(clean->size()))
                     .Set("removed", std::move(list))
                     .Set("gps", hadGPS));
      return {};
    }
    ResultLine(
        ctx, *out,
        cli::Format("%s  removed %s  %s", Pad(ShownInput(path), width).c_str(), removed.c_str(),
                    ctx.style()
                        .Dim(*out == kStdStream ? "standard output" : cli::ShownName(cli::BaseName(*out)))
                        .c_str()));
    return {};
  };
}

}  // namespace

namespace {

constexpr std::string_view kExamples[] = {"brindle strip IMG_0001.jpg", "brindle strip --check *.jpg",
                                          "brindle strip -o clean/ *.jpg *.png"};
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "photos",
     .kind = cli::ArgKind::kFile,
     .multi = true,
     .required = true,
     .desc = "the photos to clean, or, with check, only to inspect"},
};

}  // namespace

constinit const cli::Command kRemovePhotoLocation = {
    .name = "remove-photo-location",
    .alias = "strip",
    .group = cli::Group::kImages,
    .summary = "Remove GPS location and other hidden data from photos",
    .usage = "[flags] <photo>...",
    .examples = kExamples,
    .glob = true,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      bool* check =
          f.Bool("check", "only report what is hidden in each photo (location, camera, date); write nothing",
                 cli::FlagRole::kInspectOnly);
      std::string* out = f.Out(
          "write to this file, or into this folder, or - for standard output (default: next to the input, "
          "named -clean)");
      bool* force = f.Force();
      int64_t* jobs = JobsFlag(f);
      bool* json = f.Bool("json", "print one JSON record per photo instead of the lines");
      cli::Flags* flags = &f;
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        if (args.empty()) return cli::Usagef("give at least one JPEG, PNG, WebP, HEIC or AVIF photo");
        const cli::Output rules{ctx.files(), *out, *force, args};
        if (!*check) {
          if (auto st = CheckStreams(ctx, rules, *json); !st) return st;
        }
        if (*json) ctx.BeginRecords();
        const size_t width = NameWidth(args);
        cli::Status st;
        if (*check) {
          st = ForEachInput(ctx, args, [&](const std::string& path) { return checkOne(ctx, path); });
        } else {
          auto workers = JobCount(ctx, *flags, *jobs);
          if (!workers) return cli::Fail(workers.error());
          st = ForEachInputAtOnce(ctx, args, *workers, [&](const std::string& path) {
            return prepareStrip(ctx, rules, path, width);
          });
        }
        if (auto written = ctx.EndRecords(); !written) return written;
        return st;
      };
    },
    .tool = {.args = kToolArgs},
};

}  // namespace brindle::images
