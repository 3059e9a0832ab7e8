#include "cli/app.h"

#include <gtest/gtest.h>

#include "cli/run.h"
#include "support/testutil.h"

namespace brindle::cli {
namespace {

using FakeRun = std::function<Status(Ctx&, std::vector<std::string>)>;

// The run function of the fake made last with one; a test uses each such fake before it makes
// the next, since a row's setup is a plain function and carries nothing of its own.
FakeRun& lastRun() {
  static FakeRun run;
  return run;
}

// The flag is registered now, but q is read only when the returned function runs, after parsing. A
// quality of 0 is refused before run is looked at; the default of 80 passes.
RunFunc fakeSetup(Flags& f, FakeRun run) {
  int64_t* q = f.Int("q,quality", 80, "quality, `1-100`");
  return [run, q](Ctx& ctx, std::vector<std::string> args) -> Status {
    if (*q == 0) return Usagef("--quality must be between 1 and 100");
    if (run) return run(ctx, std::move(args));
    for (const auto& a : args) ctx.Println(a);
    return {};
  };
}

// A command row shaped like a real one, whose texts live here.
struct Fake {
  Fake(std::string name_, std::string alias_, Group group, FakeRun run = nullptr)
      : name(std::move(name_)),
        alias(std::move(alias_)),
        summary("Does " + name),
        example("brindle " + name + " a.txt") {
    examples[0] = example;
    row.name = name;
    row.alias = alias;
    row.group = group;
    row.summary = summary;
    row.usage = "[flags] <file>...";
    row.examples = examples;
    if (run) {
      lastRun() = std::move(run);
      // A lambda without captures, so it fetches the function from lastRun when the row is set up,
      // not when the Fake is made. Of two Fakes built together, both would run the second one's
      // function.
      row.setup = [](Flags& f) { return fakeSetup(f, lastRun()); };
    } else {
      // Passes nullptr instead of lastRun, so that a function left there by an earlier test can't
      // reach the rows of testApp.
      row.setup = [](Flags& f) { return fakeSetup(f, nullptr); };
    }
  }
  // A copy would keep a view into the string of the object it came from, since examples[0] points
  // at example.
  Fake(const Fake&) = delete;
  Fake& operator=(const Fake&) = delete;

  // Members are initialised in declaration order: summary and example are built from name, so name
  // must come first.
  std::string name, alias, summary, example;
  std::string_view examples[1];
  Command row;
};

// A small table shaped like the real one, so dispatch and suggestions can be tested alone; the
// last row's group is one help does not list.
App testApp() {
  static const Fake fakes[] = {
      {"compress-image", "compress", Group::kImages}, {"resize-image", "resize", Group::kImages},
      {"folder-size-analyzer", "du", Group::kFiles},  {"word-counter", "wc", Group::kTextData},
      {"json-formatter", "json", Group::kTextData},   {"odd-one", "", static_cast<Group>(99)}};
  static const std::vector<const Command*> rows = [] {
    std::vector<const Command*> v;
    for (const Fake& f : fakes) v.push_back(&f.row);
    return v;
  }();
  App app;
  app.commands = rows;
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

// The Generators heading is printed with no rows below it, so a listed group stays even when
// empty, while odd-one appears nowhere.
TEST(App, GeneralHelpLayout) {
  App app = testApp();
  auto c = run(app, {});
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.out, std::string("brindle ") + kVersion +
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
  // The backquoted part of the flag's text becomes the value name in angle brackets after
  // --quality, and loses its quotes in the description.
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
      {{"compress-images"},
       "brindle: unknown command \"compress-images\" (did you mean compress-image?)\nTry: brindle help\n"},
      {{"HELP"}, "brindle: unknown command \"HELP\"\nTry: brindle help\n"},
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
  // "help mcp" is the extra command asked for its help, which it prints itself.
  for (const auto& args : {std::vector<std::string>{"help", "mcp"}, {"--help", "mcp"}}) {
    auto h = run(app, args);
    EXPECT_EQ(h.code, 7);
    EXPECT_EQ(h.out, "mcp 1\n");
    EXPECT_EQ(h.err, "");
  }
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
  EXPECT_EQ(e.err, "brindle: -q needs a whole number, not \"abc\"\nTry: brindle help compress-image\n");
  // A slip of the keyboard is met with the command's own flag.
  auto f = run(app, {"compress", "--qualty", "50", "photo.jpg"});
  EXPECT_EQ(f.code, 2);
  EXPECT_EQ(f.err,
            "brindle: unknown flag --qualty (did you mean --quality?)\nTry: brindle help compress-image\n");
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
  EXPECT_EQ(e.err, "brindle: -q needs a whole number, not \"-h\"\nTry: brindle help compress-image\n");
}

TEST(RunCommand, ErrorClasses) {
  Fake reported("a", "", Group::kFiles, [](Ctx& ctx, std::vector<std::string>) -> Status {
    ctx.Warnf("%s", "x.txt: no such file or directory");
    return Fail(Error::Reported().Wrap("wrapped: "));
  });
  // The function has already printed its own message, so nothing is added and only exit code 1
  // tells of the failure. Wrapping the error must not hide that it was reported.
  auto c = Capture(reported.row, "", {});
  EXPECT_EQ(c.code, 1);
  EXPECT_EQ(c.err, "brindle: x.txt: no such file or directory\n");

  Fake path("b", "", Group::kFiles, [](Ctx& ctx, std::vector<std::string>) -> Status {
    auto d = ctx.ReadAll({"/nonexistent/photo.jpg"});
    return Fail(d.error());
  });
  auto p = Capture(path.row, "", {});
  EXPECT_EQ(p.code, 1);
  EXPECT_EQ(p.err, "brindle: /nonexistent/photo.jpg: no such file or directory\n");

  Fake wrapped("c", "", Group::kFiles, [](Ctx&, std::vector<std::string>) -> Status {
    return Fail(Error::Path("open", "x.jpg", ENOENT).Wrap("loading: "));
  });
  // The message keeps just the path and the system's reason; the operation and the added prefix
  // are both dropped.
  EXPECT_EQ(Capture(wrapped.row, "", {}).err, "brindle: x.jpg: no such file or directory\n");

  Fake usage("d", "", Group::kFiles, [](Ctx&, std::vector<std::string>) -> Status {
    return Fail(Error::Usage("bad").Wrap("ctx: "));
  });
  // A usage error keeps its prefix, unlike the path error above, and brings the help hint and exit
  // code 2.
  auto u = Capture(usage.row, "", {});
  EXPECT_EQ(u.code, 2);
  EXPECT_EQ(u.err, "brindle: ctx: bad\nTry: brindle help d\n");
}

TEST(Ctx, ReadAllConcatenatesInOrder) {
  testing::TempDir dir;
  std::string a = dir.Write("a.txt", "AAA");
  std::string b = dir.Write("b.txt", "BBB");
  std::string got;
  Fake cmd("r", "", Group::kFiles, [&](Ctx& ctx, std::vector<std::string> args) -> Status {
    auto d = ctx.ReadAll(args);
    if (!d) return Fail(d.error());
    got = *d;
    return {};
  });
  EXPECT_EQ(Capture(cmd.row, "stdin", {a, "-", b}).code, 0);
  EXPECT_EQ(got, "AAAstdinBBB");
  got.clear();
  EXPECT_EQ(Capture(cmd.row, "", {}).code, 0);
  EXPECT_EQ(got, "");
  auto missing = Capture(cmd.row, "", {dir / "nope.txt", b});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "brindle: " + (dir / "nope.txt") + ": no such file or directory\n");
}

TEST(Ctx, KeyboardHintOnlyForATerminal) {
  Fake cmd("r", "", Group::kFiles, [&](Ctx& ctx, std::vector<std::string>) -> Status {
    auto d = ctx.ReadStdin();
    return d ? Status{} : Fail(d.error());
  });
  // The last IO field, true here, marks the input as a terminal. Colour only wraps the hint in
  // escapes for dim text, with the line end outside them.
  for (bool color : {false, true}) {
    StringSource in("x");
    StringSink out, err;
    Style style;
    style.on = color;
    IO io{&in, &out, &err, style, true};
    EXPECT_EQ(RunCommand(cmd.row, {}, io), 0);
    std::string hint = "Reading from the keyboard. Finish with Ctrl+D (Ctrl+Z, then Enter, on Windows).";
    EXPECT_EQ(err.str(), color ? "\x1b[2m" + hint + "\x1b[22m\n" : hint + "\n");
  }
}

TEST(Ctx, DoneUsesTheCheckMark) {
  Fake cmd("d", "", Group::kFiles, [&](Ctx& ctx, std::vector<std::string>) -> Status {
    ctx.Done("Saved %s", "x.jpg");
    return {};
  });
  EXPECT_EQ(Capture(cmd.row, "", {}).out, "\u2713 Saved x.jpg\n");
}

// The first flag turns styling on; the second picks 24-bit colour and wins over the third, which
// picks the 256-colour palette. Accent ends with a full reset, Dim with 22, which ends only the
// intensity.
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
