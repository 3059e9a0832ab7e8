// qr-code-generator: the command line around the encoder and the drawings.
#include "qr/qr_command.h"

#include "cli/output.h"
#include "cli/run.h"
#include "cli/text.h"
#include "qr/commands.h"
#include "qr/encode.h"
#include "qr/render.h"
#include "qr/wifi.h"

namespace brindle::qr {

namespace {

// One trailing CR LF, or else one trailing LF.
std::string_view stripOneNewline(std::string_view s) {
  if (s.size() >= 2 && s.substr(s.size() - 2) == "\r\n") return s.substr(0, s.size() - 2);
  if (!s.empty() && s.back() == '\n') return s.substr(0, s.size() - 1);
  return s;
}

// The extension of the last path element, where both slashes separate elements, in lower case.
std::string outputExtension(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return "";
  return cli::ToLowerASCII(last.substr(dot));
}

}  // namespace

namespace {

constexpr std::string_view kExamples[] = {"brindle qr https://brindle.tools/",
                                          "brindle qr https://brindle.tools/ -o code.png --size 1024",
                "brindle qr --wifi \"Home 5G\" --password \"purple rabbit\" -o wifi.svg"};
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
    f.Choices({"L", "M", "Q", "H"});
    int64_t* size = f.Int("size", 512, "PNG size in pixels, including the quiet zone");
    bool* quiet = f.Bool("q,quiet", "do not print the code in the terminal");
    std::string* out = f.Out("write the code to this PNG or SVG file");
    bool* force = f.Force();
    std::string* wifi = f.String("wifi", "", "Wi-Fi network name (SSID)");
    std::string* password = f.String("password", "", "Wi-Fi password");
    std::string* security = f.String("security", "WPA", "Wi-Fi security type `WPA|WEP|nopass`");
    f.Choices({"WPA", "WEP", "nopass"});
    bool* hidden = f.Bool("hidden", "the network does not broadcast its name");
    cli::Flags* flags = &f;
    return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
      auto level = ParseLevel(*levelFlag);
      if (!level) return cli::Fail(level.error());
      if (*size <= 0) return cli::Usagef("--size must be more than zero");
      if (*size > kMaxPngSize) {
        return cli::Usagef("--size must be at most %lld", static_cast<long long>(kMaxPngSize));
      }
      const bool wifiMode = flags->Given("wifi") || !wifi->empty();
      if (!wifiMode) {
        for (const char* name : {"password", "security", "hidden"}) {
          if (flags->Given(name)) return cli::Usagef("--%s needs --wifi", name);
        }
      }

      std::string text;
      if (wifiMode) {
        if (!args.empty()) {
          return cli::Usagef(
              "Wi-Fi mode takes no text, the code holds the network name and password");
        }
        auto payload = WifiPayload(*wifi, *password, *security, *hidden);
        if (!payload) return cli::Fail(payload.error());
        text = std::move(*payload);
      } else if (!args.empty()) {
        for (size_t i = 0; i < args.size(); ++i) {
          if (i > 0) text += ' ';
          text += args[i];
        }
      } else {
        auto in = ctx.Stdin().ReadToEnd();
        if (!in) return cli::Errorf("cannot read standard input: %s", in.error().message().c_str());
        text = std::string(stripOneNewline(*in));
      }
      if (text.empty()) return cli::Usagef("give the text to encode as an argument or on standard input");

      auto code = Encode(text, *level);
      if (!code) {
        return cli::Errorf("text is too long: %zu bytes at level %c, the maximum is %d bytes",
                           text.size(), LevelLetter(*level), MaxBytes(*level));
      }

      std::string bytes;
      int side = 0;
      const bool png = outputExtension(*out) == ".png";
      if (!out->empty()) {
        const std::string ext = outputExtension(*out);
        if (ext != ".png" && ext != ".svg") {
          return cli::Usagef("output file %s must end in .png or .svg", cli::Quote(*out).c_str());
        }
        cli::Output target{*out, *force, {}};
        if (auto st = target.Check(*out); !st) return st;
        if (png) {
          auto p = PngBytes(*code, static_cast<int>(*size));
          if (!p) return cli::Fail(p.error());
          bytes = std::move(p->bytes);
          side = p->side;
        } else {
          bytes = SvgBytes(*code);
          side = code->size + 2 * kQuiet;
        }
      }

      if (!(*quiet && !out->empty())) ctx.Print(TerminalText(*code, ctx.style().on));

      if (!out->empty()) {
        if (auto st = cli::SaveBytes(*out, bytes); !st) return cli::Fail(cli::PathErr(st.error()));
        if (png) {
          ctx.Done("wrote %s (%d x %d px)", out->c_str(), side, side);
        } else {
          ctx.Done("wrote %s (%d x %d modules)", out->c_str(), side, side);
        }
      }
      const int n = code->size;
      ctx.Note(ctx.style().Dim(cli::Format("QR version %d, %d x %d modules, level %c",
                                           code->Version(), n, n, LevelLetter(*level))) +
               "\n");
      return {};
    };
  },
    .tool = {.readOnly = true, .args = kToolArgs},
};

}  // namespace brindle::qr
