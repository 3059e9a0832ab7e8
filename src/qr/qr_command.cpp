// qr-code-generator: the command line around the encoder and the drawings.
#include "qr/qr_command.h"

#include <algorithm>

#include "cli/atomic_write.h"
#include "cli/format.h"
#include "cli/output_naming.h"
#include "cli/run.h"
#include "cli/strings.h"
#include "cli/terminal_text.h"
#include "qr/commands.h"
#include "qr/encode.h"
#include "qr/render.h"
#include "qr/wifi.h"

namespace brindle::qr {

namespace {

// One trailing CR LF, or else one trailing LF.
std::string_view stripOneNewline(std::string_view s) {
  // CR LF has to be tested first, or the LF test would match it and leave the CR in the text. Only
  // one line end goes: "a\n\n" becomes "a\n".
  if (s.size() >= 2 && s.substr(s.size() - 2) == "\r\n") return s.substr(0, s.size() - 2);
  if (!s.empty() && s.back() == '\n') return s.substr(0, s.size() - 1);
  return s;
}

// The extension of the last path element, where both slashes separate elements, in lower case.
std::string outputExtension(std::string_view path) {
  // Cutting at the last slash first keeps a dot in a folder name from counting: "v1.2/code" has no
  // extension.
  size_t slash = path.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return "";
  return cli::ToLowerASCII(last.substr(dot));
}

// Where the command's flag values live, as declared.
struct QRFlags {
  // Pointers rather than values, because setup builds these before the command runs; readOptions
  // is where they are read.
  const std::string* level;
  const int64_t* size;
  const bool* quiet;
  const std::string* out;
  const bool* force;
  const std::string* wifi;
  const std::string* password;
  const std::string* security;
  const bool* hidden;
  const cli::Flags* flags;
};

// The flag values, checked.
struct QROptions {
  Level level = Level::kM;
  int size = 0;
  bool quiet = false;
  std::string out;
  bool force = false;
  bool wifiMode = false;
  std::string wifi, password, security;
  bool hidden = false;
};

cli::Result<QROptions> readOptions(const QRFlags& f) {
  QROptions o;
  auto level = ParseLevel(*f.level);
  if (!level) return cli::Fail(level.error());
  o.level = *level;
  // Both bounds are checked on the 64-bit value, before the cast to int below could change it.
  if (*f.size <= 0) return cli::Usagef("--size must be more than zero");
  if (*f.size > kMaxPngSize) {
    return cli::Usagef("--size must be at most %lld", static_cast<long long>(kMaxPngSize));
  }
  o.size = static_cast<int>(*f.size);
  // An explicit --wifi with an empty name still selects Wi-Fi mode, so WifiPayload gets to judge
  // the name instead of the command encoding ordinary text.
  o.wifiMode = f.flags->Given("wifi") || !f.wifi->empty();
  if (!o.wifiMode) {
    // Asks whether each flag was given instead of looking at its value, since --security holds
    // "WPA" by default and would otherwise look set on every run.
    for (const char* name : {"password", "security", "hidden"}) {
      if (f.flags->Given(name)) return cli::Usagef("--%s needs --wifi", name);
    }
  }
  o.quiet = *f.quiet;
  o.out = *f.out;
  o.force = *f.force;
  o.wifi = *f.wifi;
  o.password = *f.password;
  o.security = *f.security;
  o.hidden = *f.hidden;
  return o;
}

// The text the code is to hold: the Wi-Fi network, the arguments joined by spaces, or standard
// input less one final line end.
cli::Result<std::string> payloadText(cli::Ctx& ctx, const QROptions& o,
                                     const std::vector<std::string>& args) {
  std::string text;
  if (o.wifiMode) {
    if (!args.empty()) {
      return cli::Usagef("Wi-Fi mode takes no text, the code holds the network name and password");
    }
    auto payload = WifiPayload(o.wifi, o.password, o.security, o.hidden);
    if (!payload) return cli::Fail(payload.error());
    text = std::move(*payload);
  } else if (!args.empty()) {
    // Unquoted words arrive as separate arguments: hello and world become "hello world". Runs of
    // spaces the shell removed are not restored.
    for (size_t i = 0; i < args.size(); ++i) {
      if (i > 0) text += ' ';
      text += args[i];
    }
  } else {
    // Reached only without Wi-Fi mode and without arguments; it reads to the end of the input, so
    // at a terminal the command waits for the user to end it.
    auto in = ctx.Stdin().ReadToEnd();
    if (!in) return cli::Errorf("cannot read standard input: %s", in.error().message().c_str());
    // stripOneNewline returns a view into the buffer held by in, so the text is copied out before
    // that buffer goes away.
    text = std::string(stripOneNewline(*in));
  }
  // Catches an empty argument and input that was only a line end. Encode itself does not turn
  // empty text away, so the check belongs here.
  if (text.empty()) return cli::Usagef("give the text to encode as an argument or on standard input");
  return text;
}

// The code drawn for the output file, and the side of the drawing (pixels for PNG, modules for
// SVG).
struct Drawing {
  bool png = false;
  std::string bytes;
  int side = 0;
};

// Checks the output path before anything is drawn, then draws the code in its format.
cli::Result<Drawing> drawForFile(cli::FileSystem& fs, const Code& code, const QROptions& o) {
  Drawing d;
  const std::string ext = outputExtension(o.out);
  d.png = ext == ".png";
  if (ext != ".png" && ext != ".svg") {
    return cli::Usagef("output file %s must end in .png or .svg", cli::Quote(o.out).c_str());
  }
  cli::Output target{fs, o.out, o.force, {}};
  if (auto st = target.Check(o.out); !st) return cli::Fail(st.error());
  if (d.png) {
    auto p = PngBytes(code, o.size);
    if (!p) return cli::Fail(p.error());
    d.bytes = std::move(p->bytes);
    d.side = p->side;
  } else {
    d.bytes = SvgBytes(code, o.size);
    d.side = code.size + 2 * kQuiet;
  }
  return d;
}

cli::Status makeQRCode(cli::Ctx& ctx, const std::vector<std::string>& args, const QRFlags& flags) {
  auto o = readOptions(flags);
  if (!o) return cli::Fail(o.error());
  auto text = payloadText(ctx, *o, args);
  if (!text) return cli::Fail(text.error());
  auto code = Encode(*text, o->level);
  if (!code) {
    return cli::Errorf("text is too long: %zu bytes at level %c, the maximum is %d bytes", text->size(),
                       LevelLetter(o->level), MaxBytes(o->level));
  }
  const bool toFile = !o->out.empty();
  Drawing drawing;
  if (toFile) {
    auto d = drawForFile(ctx.files(), *code, *o);
    if (!d) return cli::Fail(d.error());
    drawing = std::move(*d);
  }

  const int n = code->size;
  if (ctx.ShowsPictures()) {
    // The host shows the code itself, so it is drawn as a picture rather than in characters.
    std::string png = drawing.png ? drawing.bytes : std::string();
    if (png.empty()) {
      auto p = PngBytes(*code, static_cast<int>(std::min<int64_t>(o->size, kMaxShownSize)));
      if (!p) return cli::Fail(p.error());
      png = std::move(p->bytes);
    }
    ctx.ShowPicture("image/png", std::move(png));
    ctx.Done("QR code: version %d, %d x %d modules, level %c", code->Version(), n, n, LevelLetter(o->level));
  } else if (!(o->quiet && toFile)) {
    ctx.Print(TerminalText(*code, ctx.style().on));
  }

  if (toFile) {
    if (auto st = cli::SaveBytes(ctx.files(), o->out, drawing.bytes, cli::WriteRules{.replace = o->force});
        !st)
      return cli::Fail(cli::PathErr(st.error()));
    if (drawing.png) {
      ctx.Done("wrote %s (%d x %d px)", cli::ShownName(o->out).c_str(), drawing.side, drawing.side);
    } else {
      ctx.Done("wrote %s (%d x %d modules)", cli::ShownName(o->out).c_str(), drawing.side, drawing.side);
    }
  }
  ctx.Note(ctx.style().Dim(cli::Format("QR version %d, %d x %d modules, level %c", code->Version(), n, n,
                                       LevelLetter(o->level))) +
           "\n");
  return {};
}

}  // namespace

namespace {

constexpr std::string_view kExamples[] = {
    "brindle qr https://brindle.tools/", "brindle qr https://brindle.tools/ -o code.png --size 1024",
    "brindle qr --wifi \"Home 5G\" --password \"purple rabbit\" -o wifi.svg"};
// The text is optional here because Wi-Fi mode refuses it; payloadText reports the case where
// neither is given.
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "text",
     .kind = cli::ArgKind::kText,
     .multi = false,
     .required = false,
     .desc = "the text or link to encode; leave it out with wifi"},
};

}  // namespace

constinit const cli::Command kQRCodeGenerator = {
    .name = "qr-code-generator",
    .alias = "qr",
    .group = cli::Group::kGenerators,
    .summary = "Make a QR code for text or a link",
    .usage = "[flags] [text]",
    .examples = kExamples,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      std::string* levelFlag = f.String("level", "M", "error correction level `L|M|Q|H`");
      f.Choices({"L", "M", "Q", "H"}, "--level must be L, M, Q or H");
      int64_t* size = f.Int(
          "size", 512,
          "picture size in pixels, including the quiet zone (the PNG's side, the SVG's width and height)");
      f.Range(1, kMaxPngSize, "--size must be more than zero",
              cli::Format("--size must be at most %lld", static_cast<long long>(kMaxPngSize)));
      bool* quiet = f.Bool("q,quiet", "do not print the code in the terminal");
      std::string* out = f.Out("write the code to this PNG or SVG file");
      bool* force = f.Force();
      std::string* wifi = f.String("wifi", "", "Wi-Fi network name (SSID)");
      std::string* password = f.String("password", "", "Wi-Fi password");
      std::string* security = f.String("security", "WPA", "Wi-Fi security type `WPA|WEP|nopass`");
      f.Choices({"WPA", "WEP", "nopass"}, "--security must be WPA, WEP or nopass");
      bool* hidden = f.Bool("hidden", "the network does not broadcast its name");
      cli::Flags* flags = &f;
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        return makeQRCode(
            ctx, args, QRFlags{levelFlag, size, quiet, out, force, wifi, password, security, hidden, flags});
      };
    },
    .tool = {.readOnly = true, .args = kToolArgs, .showsPicture = true},
};

}  // namespace brindle::qr
