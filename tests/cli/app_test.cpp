#include "cli/app.h"

#include <gtest/gtest.h>

#include "cli/run.h"
#include "support/testutil.h"

namespace brindle::cli {
namespace {

// A small table shaped like the real one, so dispatch and suggestions can be tested alone.
Command fake(std::string name, std::string alias, Group group, std::function<Status(Ctx&, std::vector<std::string>)> run = nullptr) {
  Command c;
  c.name = std::move(name);
  c.alias = std::move(alias);
  c.group = std::move(group);
  c.summary = "Does " + c.name;
  c.usage = "[flags] <file>...";
  c.examples = {"brindle " + c.name + " a.txt"};
  c.setup = [run](Flags& f) -> RunFunc {
    int64_t* q = f.Int("q,quality", 80, "quality, `1-100`");
    return [run, q](Ctx& ctx, std::vector<std::string> args) -> Status {
      if (*q == 0) return Usagef("--quality must be between 1 and 100");
      if (run) return run(ctx, std::move(args));
      for (const auto& a : args) ctx.Println(a);
      return {};
    };
  };
  return c;
}

App testApp() {
  App app;
  app.commands = {fake("compress-image", "compress", kImages), fake("resize-image", "resize", kImages),
                  fake("folder-size-analyzer", "du", kFiles), fake("word-counter", "wc", kTextData),
                  fake("json-formatter", "json", kTextData), fake("odd-one", "", "Elsewhere")};
  ExtraCommand mcp;
  mcp.name = "mcp";
  mcp.summary = "Serve these tools";
  mcp.run = [](const std::vector<std::string>& args, IO io) {
    (void)io.out->Write("mcp " + std::to_string(args.size()) + "\n");
    return 7;
  };
  app.extras = {mcp};
  return app;
}

Captured run(const App& app, const std::vector<std::string>& args) {
  StringSource in("");
  StringSink out, err;
  IO io{&in, &out, &err, Style{}, false};
  Captured c;
  c.code = app.Run(args, io);
  c.out = out.take();
  c.err = err.take();
  return c;
}

TEST(App, GeneralHelpLayout) {
  App app = testApp();
  auto c = run(app, {});
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.out,
            std::string("brindle ") + kVersion +
                ": small fixes for photos, files and text. Everything runs on this computer.\n\n"
            "Usage:\n  brindle <command> [flags] [inputs]\n  brindle help <command>\n"
            "\nImages\n"
            "  compress-image           (compress)   Does compress-image\n"
            "  resize-image             (resize)     Does resize-image\n"
            "\nFiles\n"
            "  folder-size-analyzer     (du)         Does folder-size-analyzer\n"
            "\nText & data\n"
            "  word-counter             (wc)         Does word-counter\n"
            "  json-formatter           (json)       Does json-formatter\n"
            "\nGenerators\n"
            "\nFor coding assistants\n"
            "  mcp                      Serve these tools\n"
            "\nDownloads, checksums and the same tools in the browser: https://brindle.tools/\n");
  EXPECT_EQ(run(app, {"help"}).out, c.out);
}

TEST(App, VersionAndHelpSpellings) {
  App app = testApp();
  for (const char* v : {"-V", "-v", "version", "-version", "--version"}) {
    auto c = run(app, {v, "extra"});
    EXPECT_EQ(c.out, std::string("brindle ") + kVersion + "\n");
    EXPECT_EQ(c.code, 0);
  }
  auto a = run(app, {"help", "compress"});
  auto b = run(app, {"--help", "compress-image", "ignored"});
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.out,
            "brindle compress-image (short: compress)\nDoes compress-image.\n\nUsage:\n"
            "  brindle compress-image [flags] <file>...\n\nFlags:\n"
            "  -q, --quality <1-100>  quality, 1-100 (default 80)\n"
            "  -h, --help             show this help\n\nExamples:\n  brindle compress-image a.txt\n\n"
            "Web version: https://brindle.tools/compress-image\n");
}

TEST(App, UnknownCommandsAndSuggestions) {
  App app = testApp();
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"compres"}, "brindle: unknown command \"compres\" (did you mean compress?)\nTry: brindle help\n"},
      {{"rezise"}, "brindle: unknown command \"rezise\" (did you mean resize?)\nTry: brindle help\n"},
      {{"jsno"}, "brindle: unknown command \"jsno\" (did you mean json?)\nTry: brindle help\n"},
      {{"compress-images"}, "brindle: unknown command \"compress-images\" (did you mean compress-image?)\nTry: brindle help\n"},
      {{"HELP"}, "brindle: unknown command \"HELP\"\nTry: brindle help\n"},
      {{"help", "mcp"}, "brindle: unknown command \"mcp\" (did you mean wc?)\nTry: brindle help\n"},
      {{"help", "nosuch"}, "brindle: unknown command \"nosuch\"\nTry: brindle help\n"},
      {{""}, "brindle: unknown command \"\" (did you mean du?)\nTry: brindle help\n"},
      {{"-x"}, "brindle: unknown command \"-x\" (did you mean du?)\nTry: brindle help\n"},
      {{"a\tb\x01"}, "brindle: unknown command \"a\\tb\\x01\"\nTry: brindle help\n"},
  };
  for (const auto& c : cases) {
    auto r = run(app, c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(App, ExtraCommandKeepsItsArguments) {
  App app = testApp();
  auto c = run(app, {"mcp", "--allow", ".", "-h"});
  EXPECT_EQ(c.code, 7);
  EXPECT_EQ(c.out, "mcp 3\n");
}

TEST(App, Distance) {
  EXPECT_EQ(Distance("", ""), 0);
  EXPECT_EQ(Distance("kitten", "sitting"), 3);
  EXPECT_EQ(Distance("", "du"), 2);
  EXPECT_EQ(Distance("é", "e"), 2);  // bytes, not characters
}

TEST(RunCommand, UsageErrorsNameTheLongName) {
  App app = testApp();
  auto c = run(app, {"compress", "--quality", "0", "photo.jpg"});
  EXPECT_EQ(c.code, 2);
  EXPECT_EQ(c.err, "brindle: --quality must be between 1 and 100\nTry: brindle help compress-image\n");
  auto d = run(app, {"compress", "-x"});
  EXPECT_EQ(d.err, "brindle: unknown flag -x\nTry: brindle help compress-image\n");
  auto e = run(app, {"compress", "-q", "abc"});
  EXPECT_EQ(e.err, "brindle: bad value \"abc\" for flag -q: parse error\nTry: brindle help compress-image\n");
}

TEST(RunCommand, HelpFlagAnywhere) {
  App app = testApp();
  auto c = run(app, {"compress", "a.jpg", "-h"});
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.out.rfind("brindle compress-image (short: compress)\n", 0), 0u);
  // A faulty flag before it wins.
  auto d = run(app, {"compress", "-x", "-h"});
  EXPECT_EQ(d.code, 2);
  // As the value of another flag it is just a value.
  auto e = run(app, {"compress", "-q", "-h"});
  EXPECT_EQ(e.code, 2);
  EXPECT_EQ(e.err, "brindle: bad value \"-h\" for flag -q: parse error\nTry: brindle help compress-image\n");
}

TEST(RunCommand, ErrorClasses) {
  auto reported = fake("a", "", kFiles, [](Ctx& ctx, std::vector<std::string>) -> Status {
    ctx.Warnf("%s", "x.txt: no such file or directory");
    return Fail(Error::Reported().Wrap("wrapped: "));
  });
  auto c = Capture(reported, "", {});
  EXPECT_EQ(c.code, 1);
  EXPECT_EQ(c.err, "brindle: x.txt: no such file or directory\n");

  auto path = fake("b", "", kFiles, [](Ctx& ctx, std::vector<std::string>) -> Status {
    auto d = ctx.ReadAll({"/nonexistent/photo.jpg"});
    return Fail(d.error());
  });
  auto p = Capture(path, "", {});
  EXPECT_EQ(p.code, 1);
  EXPECT_EQ(p.err, "brindle: /nonexistent/photo.jpg: no such file or directory\n");

  auto wrapped = fake("c", "", kFiles, [](Ctx&, std::vector<std::string>) -> Status {
    return Fail(Error::Path("open", "x.jpg", ENOENT).Wrap("loading: "));
  });
  EXPECT_EQ(Capture(wrapped, "", {}).err, "brindle: x.jpg: no such file or directory\n");

  auto usage = fake("d", "", kFiles, [](Ctx&, std::vector<std::string>) -> Status {
    return Fail(Error::Usage("bad").Wrap("ctx: "));
  });
  auto u = Capture(usage, "", {});
  EXPECT_EQ(u.code, 2);
  EXPECT_EQ(u.err, "brindle: ctx: bad\nTry: brindle help d\n");
}

TEST(Ctx, ReadAllConcatenatesInOrder) {
  testing::TempDir dir;
  std::string a = dir.Write("a.txt", "AAA");
  std::string b = dir.Write("b.txt", "BBB");
  std::string got;
  auto cmd = fake("r", "", kFiles, [&](Ctx& ctx, std::vector<std::string> args) -> Status {
    auto d = ctx.ReadAll(args);
    if (!d) return Fail(d.error());
    got = *d;
    return {};
  });
  EXPECT_EQ(Capture(cmd, "stdin", {a, "-", b}).code, 0);
  EXPECT_EQ(got, "AAAstdinBBB");
  got.clear();
  EXPECT_EQ(Capture(cmd, "", {}).code, 0);
  EXPECT_EQ(got, "");
  auto missing = Capture(cmd, "", {dir / "nope.txt", b});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "brindle: " + (dir / "nope.txt") + ": no such file or directory\n");
}

TEST(Ctx, KeyboardHintOnlyForATerminal) {
  auto cmd = fake("r", "", kFiles, [&](Ctx& ctx, std::vector<std::string>) -> Status {
    auto d = ctx.ReadStdin();
    return d ? Status{} : Fail(d.error());
  });
  for (bool color : {false, true}) {
    StringSource in("x");
    StringSink out, err;
    Style style;
    style.on = color;
    IO io{&in, &out, &err, style, true};
    EXPECT_EQ(RunCommand(cmd, {}, io), 0);
    std::string hint = "Reading from the keyboard. Finish with Ctrl+D (Ctrl+Z, then Enter, on Windows).";
    EXPECT_EQ(err.str(), color ? "\x1b[2m" + hint + "\x1b[22m\n" : hint + "\n");
  }
}

TEST(Ctx, DoneUsesTheCheckMark) {
  auto cmd = fake("d", "", kFiles, [&](Ctx& ctx, std::vector<std::string>) -> Status {
    ctx.Done("Saved %s", "x.jpg");
    return {};
  });
  EXPECT_EQ(Capture(cmd, "", {}).out, "\u2713 Saved x.jpg\n");
}

TEST(Style, EscapeSequences) {
  Style off;
  EXPECT_EQ(off.Check(), "\u2713");
  EXPECT_EQ(off.Dim("x"), "x");
  Style basic{true, false, false};
  EXPECT_EQ(basic.Accent("x"), "\x1b[32mx\x1b[0m");
  Style c256{true, false, true};
  EXPECT_EQ(c256.Check(), "\x1b[38;5;79m\u2713\x1b[0m");
  Style tc{true, true, true};
  EXPECT_EQ(tc.Accent("x"), "\x1b[38;2;56;223;166mx\x1b[0m");
  EXPECT_EQ(tc.Dim("x"), "\x1b[2mx\x1b[22m");
}

}  // namespace
}  // namespace brindle::cli
