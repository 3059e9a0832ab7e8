#include "images/strip.h"

#include "cli/atomic_write.h"
#include "cli/flags.h"
#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/output_naming.h"
#include "cli/paths.h"
#include "cli/run.h"
#include "cli/strings.h"
#include "images/batch.h"
#include "images/commands.h"
#include "images/jpeg_segments.h"
#include "images/picture.h"
#include "images/png_chunks.h"

namespace brindle::images {

namespace {

constexpr std::string_view kGPSLatitude = "GPSLatitude";
constexpr size_t kLabelWidth = 11;
// Where the TIFF block starts in MinimalExif's APP1 segment: marker, length and "Exif" 0 0.
constexpr size_t kExifBlockStart = 10;

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); i++) {
    if (i > 0) out.append(sep);
    out.append(items[i]);
  }
  return out;
}

bool isTextChunk(const PngPart& p) { return p.Is("tEXt") || p.Is("iTXt") || p.Is("zTXt"); }

bool isStrippedChunk(const PngPart& p) { return isTextChunk(p) || p.Is("tIME") || p.Is("eXIf"); }

void addItem(PhotoReport& r, std::string found, std::string removed) {
  r.found.push_back(std::move(found));
  r.removed.push_back(std::move(removed));
}

PhotoReport inspectJPEG(std::string_view data, const JpegLayout& layout, const JpegInfo& info) {
  PhotoReport r;
  r.format = PictureFormat::kJPEG;
  if (info.exif) {
    r.exif = ParseTIFF(*info.exif);
    addItem(r, "Exif", "Exif");
  }
  for (const Seg& s : layout.segs) {
    if (s.marker != kMarkerAPP1) continue;
    const std::string_view p = s.Payload(data);
    if (p.substr(0, kXMPSignature.size()) == kXMPSignature &&
        p.find(kGPSLatitude) != std::string_view::npos) {
      r.gpsInXMP = true;
    }
  }
  if (info.xmp) addItem(r, "XMP", "XMP");
  if (info.iptc) addItem(r, "IPTC", "IPTC");
  const int64_t trailing = int64_t(data.size()) - (layout.eoi + 2);
  if (trailing > 0) {
    addItem(r, cli::FormatSize(trailing) + " of data after the picture (motion-photo video or HDR map)",
            "trailing data");
  }
  return r;
}

PhotoReport inspectPNG(std::string_view data, const std::vector<PngPart>& parts) {
  PhotoReport r;
  r.format = PictureFormat::kPNG;
  int texts = 0;
  for (const PngPart& p : parts) {
    if (p.Is("eXIf")) {
      r.exif = ParseTIFF(p.Data(data));
      addItem(r, "Exif", "Exif");
    } else if (p.Is("tIME")) {
      addItem(r, "time stamp", "time stamp");
    } else if (isTextChunk(p)) {
      texts++;
      if (p.Data(data).find(kGPSLatitude) != std::string_view::npos) r.gpsInXMP = true;
    }
  }
  if (texts > 0) addItem(r, "text notes (XMP, comments)", "text notes");
  return r;
}

bool isJPEG(std::string_view data) { return data.size() >= 2 && data[0] == '\xFF' && data[1] == '\xD8'; }
bool isPNG(std::string_view data) { return data.substr(0, kPNGSignature.size()) == kPNGSignature; }

cli::Error notAPhoto(const std::string& path) {
  return cli::Error::Plain(path + " is not a JPEG or PNG photo (convert it first with brindle " +
                           std::string(kConvertImage.name) + ")");
}

// The report and, when wanted, the cleaned bytes, from one walk of the file.
cli::Result<PhotoReport> examine(const std::string& path, std::string_view data, std::string* clean) {
  if (isJPEG(data)) {
    JpegInfo info;
    auto layout = ReadJPEG(data, info);
    if (!layout) return cli::Fail(layout.error().Wrap(path + ": "));
    if (clean) *clean = CleanJPEG(data, *layout, info.orientation);
    return inspectJPEG(data, *layout, info);
  }
  if (isPNG(data)) {
    auto parts = PngParts(data);
    if (!parts) return cli::Fail(parts.error().Wrap(path + ": "));
    if (clean) {
      clean->clear();
      clean->reserve(data.size());
      clean->append(kPNGSignature);
      bool oriented = false;
      for (const PngPart& p : *parts) {
        if (!isStrippedChunk(p)) {
          clean->append(data.substr(size_t(p.off), size_t(p.end - p.off)));
        } else if (p.Is("eXIf") && !oriented) {
          // The orientation stays, as a TIFF block with nothing else, where the EXIF block was.
          int o = ParseTIFF(p.Data(data)).orientation;
          if (o > 1) clean->append(PngChunk("eXIf", MinimalExif(o).substr(kExifBlockStart)));
          oriented = true;
        }
      }
    }
    return inspectPNG(data, *parts);
  }
  return cli::Fail(notAPhoto(path));
}

std::string gpsLine(const PhotoReport& r) {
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
  if (!e.make.empty() && model.substr(0, e.make.size()) == e.make) model.remove_prefix(e.make.size());
  return std::string(cli::TrimSpace(e.make + " " + std::string(model)));
}

cli::Status checkOne(cli::Ctx& ctx, const std::string& path) {
  auto data = ReadFileLimited(path);
  if (!data) return cli::Fail(data.error());
  auto r = examine(path, *data, nullptr);
  if (!r) return cli::Fail(r.error());

  auto line = [&](std::string_view label, std::string_view value) {
    std::string l = cli::PadRight(label, kLabelWidth);
    if (ctx.style().on) l = ctx.style().Dim(l);
    ctx.Printf("  %s  %s\n", l.c_str(), std::string(value).c_str());
  };
  ctx.Println(path);
  line("GPS", gpsLine(*r));
  if (std::string cam = cameraLine(r->exif); !cam.empty()) line("Camera", cam);
  if (!r->exif.taken.empty()) line("Taken", r->exif.taken);
  line("Hidden data", r->found.empty() ? "none" : join(r->found, ", "));
  return {};
}

// Reads and cleans one photo on a worker; the returned step names, saves and prints it.
FinishStep prepareStrip(cli::Ctx& ctx, const cli::Output& rules, const std::string& path, size_t width) {
  auto data = ReadFileLimited(path);
  if (!data) return Failed(data.error());
  auto r = examine(path, *data, nullptr);
  if (!r) return Failed(r.error());
  if (r->removed.empty()) {
    return [&ctx, path, width]() -> cli::Status {
      NoteLine(ctx, path, "no hidden data found, left alone", width);
      return {};
    };
  }
  if (auto st = CheckOutName(rules, r->format); !st) return Failed(st.error());
  std::string removed = join(r->removed, ", ");
  if (r->exif.hasGPS || r->exif.gpsUnreadable || r->gpsInXMP) removed += " (with the GPS location)";
  auto clean = StripPhoto(path, *data);
  return
      [&ctx, &rules, path, width, removed = std::move(removed), clean = std::move(clean)]() -> cli::Status {
        auto out = rules.Path(path, "-clean", FileExt(path));
        if (!out) return cli::Fail(out.error());
        if (!clean) return cli::Fail(clean.error());
        if (auto st = rules.Save(*out, *clean); !st) return st;
        ctx.Printf("%s %s  removed %s  %s\n", ctx.style().Check().c_str(), Pad(path, width).c_str(),
                   removed.c_str(), ctx.style().Dim(cli::BaseName(*out)).c_str());
        return {};
      };
}

}  // namespace

cli::Result<PhotoReport> InspectPhoto(const std::string& path, std::string_view data) {
  return examine(path, data, nullptr);
}

cli::Result<std::string> StripPhoto(const std::string& path, std::string_view data) {
  std::string clean;
  auto r = examine(path, data, &clean);
  if (!r) return cli::Fail(r.error());
  return clean;
}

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
      std::string* out =
          f.Out("write to this file, or into this folder (default: next to the input, named -clean)");
      bool* force = f.Force();
      int64_t* jobs = JobsFlag(f);
      cli::Flags* flags = &f;
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        if (args.empty()) return cli::Usagef("give at least one JPEG or PNG photo");
        const cli::Output rules{*out, *force, args};
        const size_t width = NameWidth(args);
        if (*check) {
          return ForEachInput(ctx, args, [&](const std::string& path) { return checkOne(ctx, path); });
        }
        auto workers = JobCount(ctx, *flags, *jobs);
        if (!workers) return cli::Fail(workers.error());
        return ForEachInputAtOnce(ctx, args, *workers, [&](const std::string& path) {
          return prepareStrip(ctx, rules, path, width);
        });
      };
    },
    .tool = {.args = kToolArgs},
};

}  // namespace brindle::images
