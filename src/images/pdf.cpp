#include "images/pdf.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "cli/atomic_write.h"
#include "cli/file_system.h"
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
#include "images/in_order.h"
#include "images/jpeg_segments.h"
#include "images/output_extension.h"
#include "images/picture.h"
#include "images/picture_encode.h"
#include "images/report_lines.h"

namespace brindle::images {

namespace {

constexpr size_t kWriteBuffer = 1 << 20;
constexpr int kPhotoQuality = 90;
constexpr const char* kDefaultName = "images.pdf";
constexpr const char* kProducer = "brindle";

// The writer's sink: counts every byte (object offsets) and buffers 1 MiB before passing bytes
// on. The first error is kept; Flush returns it.
class CountWriter {
 public:
  explicit CountWriter(cli::Sink& dst) : dst_(dst) { buf_.reserve(kWriteBuffer); }

  // A Status tests true while all is well, so after the first failure bytes are still counted but
  // no longer passed on. A piece that does not fit pushes the buffer out ahead of itself, which
  // keeps the byte order; one of 1 MiB or more then bypasses the buffer.
  void Write(std::string_view s) {
    n_ += int64_t(s.size());
    if (!err_) return;
    if (buf_.size() + s.size() > kWriteBuffer) {
      pass(buf_);
      buf_.clear();
      if (s.size() >= kWriteBuffer) {
        pass(s);
        return;
      }
    }
    buf_.append(s);
  }
  void Printf(const char* fmt, ...) BRINDLE_PRINTF_FORMAT(2, 3) {
    va_list ap;
    va_start(ap, fmt);
    const std::string s = cli::VFormat(fmt, ap);
    va_end(ap);
    Write(s);
  }
  cli::Status Flush() {
    if (err_ && !buf_.empty()) pass(buf_);
    buf_.clear();
    if (err_) err_ = dst_.Flush();
    return err_;
  }
  int64_t n() const { return n_; }

 private:
  void pass(std::string_view s) {
    if (err_) err_ = dst_.Write(s);
  }
  cli::Sink& dst_;
  std::string buf_;
  int64_t n_ = 0;
  cli::Status err_;
};

// zlib's deflate stream at level 9 into a growing buffer, with deflateEnd on every path.
class Deflater {
 public:
  Deflater() { ok_ = deflateInit(&zs_, Z_BEST_COMPRESSION) == Z_OK; }
  ~Deflater() {
    if (ok_) deflateEnd(&zs_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool ok() const { return ok_; }
  // Compresses in (one row); finish ends the stream.
  cli::Status Add(std::string_view in, bool finish) {
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = uInt(in.size());
    for (;;) {
      // Doubling from 64 KiB keeps many small rows from each causing a reallocation. Since resize
      // may move the buffer, next_out is set again on every round.
      if (buf_.size() - len_ < 4096) buf_.resize(std::max<size_t>(buf_.size() * 2, 1 << 16));
      const size_t room = std::min<size_t>(buf_.size() - len_, 1u << 30);
      zs_.next_out = reinterpret_cast<Bytef*>(buf_.data() + len_);
      zs_.avail_out = uInt(room);
      const int rc = deflate(&zs_, finish ? Z_FINISH : Z_NO_FLUSH);
      len_ += room - zs_.avail_out;
      if (rc == Z_STREAM_END) return {};
      // Z_BUF_ERROR only says that this call could make no progress, so it does not end the stream
      // as an error.
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return cli::Errorf("zlib: %s", zs_.msg ? zs_.msg : "compression failed");
      }
      // Output space left over shows that deflate is not holding anything back for want of room.
      // When finishing, only Z_STREAM_END counts as success.
      if (!finish && zs_.avail_in == 0 && zs_.avail_out != 0) return {};
    }
  }
  std::string Take() {
    buf_.resize(len_);
    return std::move(buf_);
  }

 private:
  z_stream zs_{};
  bool ok_ = false;
  std::string buf_;
  size_t len_ = 0;
};

// The profile kind that describes JPEG data of 1, 3 or 4 components.
constexpr ProfileSpace kSpaceOfComponents[5] = {ProfileSpace::kUnusable, ProfileSpace::kGrey,
                                                ProfileSpace::kUnusable, ProfileSpace::kRGB,
                                                ProfileSpace::kCMYK};

// How a page shows a stored picture upright for each EXIF orientation: a left-right mirror first,
// then a clockwise turn of the page.
struct PageTurn {
  int rotate;
  bool mirror;
};
constexpr PageTurn kTurns[9] = {{0, false},  {0, false},  {0, true},  {180, false}, {180, true},
                                {270, true}, {90, false}, {90, true}, {270, false}};

bool jpegPassThrough(std::string_view data, PdfImage& out) {
  if (data.size() < 2 || data[0] != '\xFF' || data[1] != '\xD8') return false;
  JpegInfo info;
  auto layout = ReadJPEG(data, info);
  if (!layout || !info.dctReady) return false;
  // A frame header may leave the height to a later DNL marker; such a file is no page as it is.
  if (info.width == 0 || info.height == 0) return false;
  // Only a picture the decoder would take goes in untouched: within the pixel limit and with
  // picture data after its headers. Anything else goes through the decoder, which says what is
  // wrong with it.
  if (int64_t{info.width} * info.height > kMaxPixels) return false;
  bool scan = false;
  for (const Seg& seg : layout->segs) scan = scan || (seg.marker == kMarkerSOS && seg.end > seg.hdrEnd);
  if (!scan) return false;
  switch (info.components) {
    case 1:
      out.colorSpace = "DeviceGray";
      break;
    case 3:
      out.colorSpace = "DeviceRGB";
      break;
    case 4:
      out.colorSpace = "DeviceCMYK";
      // Adobe software writes CMYK JPEGs inverted.
      if (info.adobe) out.params = "/Decode [1 0 1 0 1 0 1 0] ";
      break;
    default:
      return false;
  }
  out.width = info.width;
  out.height = info.height;
  out.filter = "DCTDecode";
  out.data = CleanJPEG(data, *layout, 0);
  const int o = info.orientation >= 1 && info.orientation <= 8 ? info.orientation : 1;
  out.rotate = kTurns[o].rotate;
  out.mirror = kTurns[o].mirror;
  out.res = JpegResolution(data, *layout, info);
  if (SpaceOf(info.icc) == kSpaceOfComponents[info.components]) out.icc = std::move(info.icc);
  return true;
}

}  // namespace

std::string Num(double v) {
  std::string s = cli::Format("%.2f", v);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s.empty() || s == "-0") return "0";
  return s;
}

// Works in points; with fit, one pixel becomes one point. A 3000 x 2000 picture on a4 without
// margin turns the sheet to 841.89 x 595.28. The ratios are 0.2806 and 0.2976, the smaller wins,
// and the picture becomes 841.89 x 561.26 with x at 0 and y at 17.01.
PageLayout Layout(std::string_view page, double w, double h, double m) {
  PageLayout l;
  if (page == "a4") {
    l.pageWidth = 595.28;
    l.pageHeight = 841.89;
  } else if (page == "letter") {
    l.pageWidth = 612;
    l.pageHeight = 792;
  } else {
    l.pageWidth = w + 2 * m;
    l.pageHeight = h + 2 * m;
  }
  if (page != "fit" && h < w) std::swap(l.pageWidth, l.pageHeight);
  // One scale for both sides keeps the proportions. Margins that use up the sheet make it zero or
  // negative, and WritePDF rejects the resulting size.
  const double s = std::min((l.pageWidth - 2 * m) / w, (l.pageHeight - 2 * m) / h);
  l.width = w * s;
  l.height = h * s;
  l.x = (l.pageWidth - l.width) / 2;
  l.y = (l.pageHeight - l.height) / 2;
  return l;
}

// Lays the picture on white, stores each row as its difference from the row above and deflates the
// result. The flattened raster is read as four bytes per pixel; with grey set, only the first of
// them is used.
cli::Result<PdfImage> FlateImage(Raster img, bool grey) {
  const Raster flat = OnWhite(std::move(img));
  const int c = grey ? 1 : 3;
  const size_t w = size_t(flat.width);
  Deflater z;
  if (!z.ok()) return cli::Errorf("zlib: cannot start compression");
  PdfImage out;
  out.width = flat.width;
  out.height = flat.height;
  out.colorSpace = grey ? "DeviceGray" : "DeviceRGB";
  out.filter = "FlateDecode";
  // These values must match the rows built below: /Colors and /Columns give the row length, and
  // predictor 15 makes the reader expect a filter byte before each row.
  out.params = cli::Format("/DecodeParms << /Predictor 15 /Colors %d /BitsPerComponent 8 /Columns %d >> ", c,
                           flat.width);
  // prev starts as zeros, so the first row is stored unchanged.
  std::string prev(w * c, '\0'), cur(w * c, '\0'), line(1 + w * c, '\0');
  line[0] = 2;  // PNG "Up"
  for (int y = 0; y < flat.height; y++) {
    const uint8_t* p = flat.Row(y);
    if (grey) {
      for (size_t x = 0; x < w; x++) cur[x] = char(p[4 * x]);
    } else {
      for (size_t x = 0; x < w; x++) {
        cur[3 * x] = char(p[4 * x]);
        cur[3 * x + 1] = char(p[4 * x + 1]);
        cur[3 * x + 2] = char(p[4 * x + 2]);
      }
    }
    // Differences wrap modulo 256: a 3 below a 250 is stored as 9, and 250 + 9 wraps back to 3
    // when read.
    for (size_t i = 0; i < cur.size(); i++) line[1 + i] = char(uint8_t(cur[i]) - uint8_t(prev[i]));
    if (auto st = z.Add(line, false); !st) return cli::Fail(st.error());
    std::swap(prev, cur);
  }
  if (auto st = z.Add("", true); !st) return cli::Fail(st.error());
  out.data = z.Take();
  return out;
}

cli::Result<PdfImage> PreparePDFImage(cli::FileSystem& fs, const std::string& path, const PdfEncoding& enc) {
  auto data = ReadFileLimited(fs, path);
  if (!data) return cli::Fail(cli::PathErr(data.error()));
  PdfImage out;
  if (jpegPassThrough(*data, out)) return out;

  LoadPlan plan;
  plan.encodeFor = [](PictureFormat) { return EncodeKind::kJPEG; };  // JPEG or a deflated RGB copy
  plan.files = &fs;
  auto pic = LoadBytes(path, std::move(*data), plan);
  if (!pic) return cli::Fail(pic.error());
  // The picture's profile goes into the PDF when it describes what is written; a grey profile
  // on pixels written as RGB is applied to them instead.
  std::string profile = std::move(pic->icc);
  const bool lossless = pic->format == PictureFormat::kPNG && !enc.qualityGiven;
  const bool grey = pic->img.kind == RasterKind::kGrey8 || pic->img.kind == RasterKind::kGrey16;
  if (!lossless && !grey && !pic->HasAlpha() && LooksLikePhoto(pic->img)) {
    FitProfileToRGB(pic->img, profile);
    auto jpeg = EncodeJPEG(pic->img, enc.quality, "");
    if (!jpeg) return cli::Fail(jpeg.error());
    out.width = pic->img.width;
    out.height = pic->img.height;
    out.colorSpace = "DeviceRGB";
    out.filter = "DCTDecode";
    out.data = std::move(*jpeg);
    out.icc = std::move(profile);
    out.res = pic->res;
    return out;
  }
  if (grey) {
    FitProfileToGrey(profile);
  } else {
    FitProfileToRGB(pic->img, profile);
  }
  const Resolution res = pic->res;
  auto flat = FlateImage(std::move(pic->img), grey);
  if (flat) {
    flat->icc = std::move(profile);
    flat->res = res;
  }
  return flat;
}

cli::Result<int> WritePDF(cli::FileSystem& fs, cli::Sink& dst, const std::vector<std::string>& inputs,
                          std::string_view page, double margin, int64_t* written, cli::Progress* progress,
                          int jobs, const PdfEncoding& enc) {
  CountWriter w(dst);
  w.Write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  const int pages = int(inputs.size());
  int objects = 3 * pages + 3;
  std::vector<int64_t> offsets(size_t(objects) + 1, 0);
  auto start = [&](int obj) {
    offsets[size_t(obj)] = w.n();
    w.Printf("%d 0 obj\n", obj);
  };

  // Colour profiles are objects of their own, numbered after the fixed ones; pictures that share a
  // profile share its object.
  std::map<std::string, int, std::less<>> profiles;
  auto colourSpace = [&](PdfImage& img) -> cli::Result<std::string> {
    if (img.icc.empty()) return "/" + img.colorSpace;
    auto known = profiles.find(img.icc);
    if (known != profiles.end()) return cli::Format("[/ICCBased %d 0 R]", known->second);
    Deflater z;
    if (!z.ok()) return cli::Errorf("zlib: cannot start compression");
    if (auto st = z.Add(img.icc, true); !st) return cli::Fail(st.error());
    const std::string packed = z.Take();
    const int obj = objects + 1 + int(profiles.size());
    const int n = img.colorSpace == "DeviceGray" ? 1 : img.colorSpace == "DeviceCMYK" ? 4 : 3;
    offsets.push_back(0);
    start(obj);
    w.Printf("<< /N %d /Alternate /%s /Filter /FlateDecode /Length %zu >>\nstream\n", n,
             img.colorSpace.c_str(), packed.size());
    w.Write(packed);
    w.Write("\nendstream\nendobj\n");
    profiles.emplace(std::move(img.icc), obj);
    return cli::Format("[/ICCBased %d 0 R]", obj);
  };

  std::string kids;
  InOrder<cli::Result<PdfImage>> prepared(
      inputs.size(), jobs, [&](size_t i) { return PreparePDFImage(fs, inputs[i], enc); },
      [&](size_t i) -> cli::Result<PdfImage> { return cli::Errorf("%s: out of memory", inputs[i].c_str()); });
  for (int i = 0; i < pages; i++) {
    const int p = 3 * i + 4;
    if (progress != nullptr) progress->Item(i + 1, pages, inputs[size_t(i)]);
    auto img = prepared.Take(size_t(i));
    if (!img) return cli::Fail(img.error());
    // The picture's size as shown, in points: its stated resolution, or one point a pixel.
    const bool quarter = img->rotate == 90 || img->rotate == 270;
    const double across = img->width * 72 / (img->res.Known() ? img->res.x : 72);
    const double down = img->height * 72 / (img->res.Known() ? img->res.y : 72);
    const PageLayout l = Layout(page, quarter ? down : across, quarter ? across : down, margin);
    if (!(l.width > 0) || !(l.height > 0)) return cli::Errorf("--margin leaves no room on the page");
    // The page as stored, before the viewer turns it: a quarter turn swaps its sides. The picture
    // stays centred, so only the sizes swap.
    const double pageW = quarter ? l.pageHeight : l.pageWidth, pageH = quarter ? l.pageWidth : l.pageHeight;
    const double drawnW = quarter ? l.height : l.width, drawnH = quarter ? l.width : l.height;
    const double x = (pageW - drawnW) / 2, y = (pageH - drawnH) / 2;

    start(p);
    const std::string rotate = img->rotate != 0 ? cli::Format(" /Rotate %d", img->rotate) : "";
    w.Printf(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %s %s]%s /Contents %d 0 R /Resources << /XObject "
        "<< /Im0 %d 0 R >> >> >>\nendobj\n",
        Num(pageW).c_str(), Num(pageH).c_str(), rotate.c_str(), p + 1, p + 2);

    // A mirrored picture is drawn with its x axis reversed, from the right edge of its box.
    const std::string content =
        img->mirror ? cli::Format("q %s 0 0 %s %s %s cm /Im0 Do Q\n", Num(-drawnW).c_str(),
                                  Num(drawnH).c_str(), Num(x + drawnW).c_str(), Num(y).c_str())
                    : cli::Format("q %s 0 0 %s %s %s cm /Im0 Do Q\n", Num(drawnW).c_str(),
                                  Num(drawnH).c_str(), Num(x).c_str(), Num(y).c_str());
    start(p + 1);
    w.Printf("<< /Length %zu >>\nstream\n", content.size());
    w.Write(content);
    w.Write("endstream\nendobj\n");

    auto space = colourSpace(*img);
    if (!space) return cli::Fail(space.error());
    start(p + 2);
    w.Printf(
        "<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s /BitsPerComponent 8 "
        "/Filter /%s %s/Length %zu >>\nstream\n",
        img->width, img->height, space->c_str(), img->filter.c_str(), img->params.c_str(), img->data.size());
    w.Write(img->data);
    w.Write("\nendstream\nendobj\n");

    if (i > 0) kids += ' ';
    kids += cli::Format("%d 0 R", p);
  }

  start(1);
  w.Write("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  start(2);
  w.Printf("<< /Type /Pages /Count %d /Kids [%s] >>\nendobj\n", pages, kids.c_str());
  start(3);
  w.Printf("<< /Producer (%s) >>\nendobj\n", kProducer);

  objects += int(profiles.size());
  const int64_t xref = w.n();
  w.Printf("xref\n0 %d\n0000000000 65535 f \n", objects + 1);
  std::string table;
  table.reserve(size_t(objects) * 20);
  for (int obj = 1; obj <= objects; obj++) {
    table += cli::Format("%010lld 00000 n \n", static_cast<long long>(offsets[size_t(obj)]));
  }
  w.Write(table);
  w.Printf("trailer\n<< /Size %d /Root 1 0 R /Info 3 0 R >>\nstartxref\n%lld\n%%%%EOF\n", objects + 1,
           static_cast<long long>(xref));
  if (auto st = w.Flush(); !st) return cli::Fail(st.error());
  if (written) *written = w.n();
  return pages;
}

namespace {

constexpr std::string_view kExamples[] = {"brindle img2pdf scan1.jpg scan2.jpg -o scans.pdf",
                                          "brindle img2pdf --page a4 --margin 15 *.png"};
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "images",
     .kind = cli::ArgKind::kFile,
     .multi = true,
     .required = true,
     .desc = "the pictures, in page order"},
};

}  // namespace

constinit const cli::Command kImagesToPDF = {
    .name = "images-to-pdf",
    .alias = "img2pdf",
    .group = cli::Group::kImages,
    .summary = "Put pictures into one PDF, one per page",
    .usage = "[flags] <image>...",
    .examples = kExamples,
    .glob = true,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      std::string* page = f.String("page", "fit", "page size: `fit` (the picture itself), a4 or letter");
      f.Choices({"fit", "a4", "letter"}, "--page must be fit, a4 or letter");
      double* margin = f.Float("margin", 0, "white border in `mm` (default 0 for fit, 10 for a4 and letter)");
      f.Range(0, std::nullopt, "--margin cannot be negative");
      int64_t* quality =
          f.Int("q,quality", kPhotoQuality,
                "JPEG quality `1-100` of photos that are encoded again; JPEGs that need no change go in as "
                "they are, PNGs losslessly unless this is given");
      f.Range(1, 100, "--quality must be between 1 and 100");
      std::string* out = f.String("o,output", kDefaultName, "the PDF to write, or - for standard output",
                                  cli::FlagRole::kOutputPath);
      bool* force = f.Force();
      int64_t* jobs = JobsFlag(f);
      bool* json =
          f.Bool("json", "print one JSON record per picture (its page and the PDF) instead of the line");
      const cli::Flags* flags = &f;
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        const std::string pageName = cli::ToLowerASCII(*page);
        if (args.empty()) return cli::Usagef("give at least one picture, in the order the pages should have");
        if (pageName != "fit" && pageName != "a4" && pageName != "letter") {
          return cli::Usagef("--page must be fit, a4 or letter");
        }
        if (*margin < 0) return cli::Usagef("--margin cannot be negative");
        if (*quality < 1 || *quality > 100) return cli::Usagef("--quality must be between 1 and 100");
        const PdfEncoding enc{static_cast<int>(*quality), flags->Given("quality")};
        double mm = *margin;
        if (!flags->Given("margin") && pageName != "fit") mm = 10;
        const double points = 72 * mm / 25.4;
        // nan and inf parse as numbers; they would end up in the page boxes.
        if (!std::isfinite(points)) return cli::Usagef("--margin must be a finite number of millimetres");
        for (const auto& a : args) {
          if (a == kStdStream)
            return cli::Usagef("the pictures of a PDF are read from files, not standard input");
        }

        cli::Output rules{ctx.files(), *out, *force, args};
        const bool toStdout = *out == kStdStream;
        if (toStdout && *json) return cli::Usagef("--json and a PDF on standard output cannot share it");
        if (toStdout && ctx.StdoutTTY()) {
          return cli::Usagef(
              "standard output is a terminal; send the PDF to a file or a pipe, or give -o a file name");
        }
        std::string path = *out;
        if (!toStdout) {
          if (rules.IntoFolder()) path = cli::JoinPath(*out, kDefaultName);
          if (auto st = rules.Check(path); !st) return st;
          if (auto st = CheckOutName(rules, PictureFormat::kPDF); !st) return st;
        }

        auto workers = JobCount(ctx, *flags, *jobs);
        if (!workers) return cli::Fail(workers.error());
        int pages = 0;
        int64_t size = 0;
        auto write = [&](cli::Sink& sink) -> cli::Status {
          auto n = WritePDF(ctx.files(), sink, args, pageName, points, &size, &ctx.progress(), *workers, enc);
          if (!n) return cli::Fail(n.error());
          pages = *n;
          return {};
        };
        if (toStdout) {
          if (auto st = write(ctx.Stdout()); !st) return st;
          ctx.EndItem();
          if (auto st = ctx.OutStatus(); !st) return st;
          ctx.Note(ctx.style().Check() + cli::Format(" standard output  %d %s, %s\n", pages,
                                                     Plural(pages, "page").c_str(),
                                                     cli::FormatSize(size).c_str()));
          return {};
        }
        if (auto st = rules.Write(path, write); !st) return st;
        if (*json) {
          cli::JValue records = cli::JValue::Array();
          for (size_t i = 0; i < args.size(); ++i) {
            struct stat st {};
            const int64_t bytes = ctx.files().Stat(args[i], &st, true) == 0 ? st.st_size : 0;
            records.Push(
                cli::WrittenRecord(args[i], path, bytes, size).Set("page", static_cast<long long>(i + 1)));
          }
          return ctx.JSON(records);
        }
        ctx.Done("%s  %d %s, %s", cli::ShownName(path).c_str(), pages, Plural(pages, "page").c_str(),
                 cli::FormatSize(size).c_str());
        return {};
      };
    },
    .tool = {.args = kToolArgs, .defaultOutput = kDefaultName},
};

}  // namespace brindle::images
