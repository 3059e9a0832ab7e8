#include "mcp/server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/atomic_write.h"
#include "cli/io.h"
#include "cli/paths.h"
#include "cli/run.h"
#include "data/json.h"
#include "harness.h"
#include "images/picture.h"
#include "images/picture_encode.h"
#include "images/raster.h"
#include "registry/registry.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::mcp {
namespace {

// Runs inside a fresh folder so that relative paths and "--allow ." mean that folder.
class InFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    // Kept for TearDown, because the working directory belongs to the whole process and later
    // tests would inherit it.
    old_ = getcwd(buf, sizeof buf);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    // The path without links, which is the form the server's messages use, so expected texts are
    // built from it.
    real_ = realpath(".", buf);
  }
  // Runs before dir_ is destroyed, so the process has left the folder by the time it is deleted.
  void TearDown() override { ASSERT_EQ(chdir(old_.c_str()), 0); }
  testing::TempDir dir_;
  std::string old_;
  std::string real_;
};

TEST(Protocol, EnvelopeAndNotifications) {
  Harness h({});
  struct Case {
    const char* request;
    const char* answer;
  } cases[] = {
      {R"({"id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: the id is null; a notification has no id"}})"},
      // Member names are matched exactly: without "method" and "id" this is nothing to answer.
      {R"({"jsonrpc":"2.0","ID":"x","METHOD":"ping"})", "<none>"},
      {R"({"id": { "a" : [1, 2] },"method":"nosuch"})",
       R"({"jsonrpc":"2.0","id":{"a":[1,2]},"error":{"code":-32601,"message":"Method not found: nosuch"}})"},
      {R"({"method":"nosuch"})", "<none>"},
      {R"({"id":2})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32600,"message":"Invalid Request: no method"}})"},
      {R"({"id":3,"method":"notifications/initialized"})", R"({"jsonrpc":"2.0","id":3})"},
      {"not json", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {"[1]", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {R"({"id":1,"method":5})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {R"({"id":1,"method":"server/discover"})", nullptr},
  };
  for (const auto& c : cases) {
    if (c.answer) {
      EXPECT_EQ(h.line(c.request), c.answer) << c.request;
    }
  }
  EXPECT_NE(h.err.str().find("brindle mcp: nosuch: Method not found: nosuch\n"), std::string::npos);
  EXPECT_NE(h.err.str().find("brindle mcp: a line was not JSON: "), std::string::npos);
  std::string discover = h.line(R"({"id":1,"method":"server/discover"})");
  EXPECT_EQ(
      discover.rfind(
          R"({"jsonrpc":"2.0","id":1,"result":{"_meta":{"io.modelcontextprotocol/serverInfo":{"name":"brindle","version":"1.1.1"}},"cacheScope":"private","capabilities":{"tools":{}},"instructions":")",
          0),
      0u)
      << discover;
  EXPECT_NE(
      discover.find(
          R"("resultType":"complete","supportedVersions":["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"],"ttlMs":0}})"),
      std::string::npos);
}

TEST(Protocol, VersionNegotiation) {
  struct Case {
    const char* asked;
    const char* chosen;
    bool resultType;
  } cases[] = {{"2025-06-18", "2025-06-18", false},
               {"2025-11-25", "2025-11-25", true},
               {"1999-01-01", "2025-11-25", true},
               {"2026-07-28", "2025-11-25", true},
               {"", "2025-11-25", true}};
  for (const auto& c : cases) {
    Harness h({});
    std::string init = h.line(std::string(R"({"id":1,"method":"initialize","params":{"protocolVersion":")") +
                              c.asked + "\"}}");
    EXPECT_NE(init.find(std::string("\"protocolVersion\":\"") + c.chosen + "\""), std::string::npos) << init;
    std::string list = h.line(R"({"id":2,"method":"tools/list"})");
    EXPECT_EQ(list.find("\"resultType\":\"complete\"") != std::string::npos, c.resultType) << c.asked;
  }
  Harness h({});
  std::string bad = h.line(
      R"({"id":9,"method":"tools/call","params":{"name":"brindle_uuid-generator","_meta":{"io.modelcontextprotocol/protocolVersion":"2024-10-07"}}})");
  EXPECT_EQ(
      bad,
      R"({"jsonrpc":"2.0","id":9,"error":{"code":-32022,"message":"Unsupported protocol version","data":{"requested":"2024-10-07","supported":["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"]}}})");
  EXPECT_EQ(h.line(R"({"id":1,"method":"tools/call","params":{"name":"brindle_nosuch"}})"),
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Unknown tool: brindle_nosuch"}})");
  EXPECT_EQ(
      h.line(R"({"id":1,"method":"tools/call","params":{"name":5}})"),
      R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params: tools/call needs a name and its arguments"}})");
}

TEST(Startup, OptionsAndTheirErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--allow", ".", "--read-only", "--overwrite"},
       "--read-only and --overwrite contradict each other; give only one"},
      {{".", "--allow", "x"},
       "mcp takes no inputs (got \".\"); its options are --allow, --overwrite and --read-only"},
      // The first input ends the options, as before: what follows it is not read as one.
      {{"x", "--allow"},
       "mcp takes no inputs (got \"x\"); its options are --allow, --overwrite and --read-only"},
      {{"--", "--allow"},
       "mcp takes no inputs (got \"--allow\"); its options are --allow, --overwrite and --read-only"},
      {{"--overwrite=maybe"},
       "--overwrite is a switch: give it alone, or --overwrite=true or --overwrite=false (not \"maybe\")"},
      {{"--alow", "."}, "unknown flag --alow (did you mean --allow?)"},
      {{"--allow="},
       "--allow needs a folder; an empty one would mean the current folder (say --allow . for that)"},
      {{"--allow", ".", "-h"}, "flag: help requested"},
      {{"--nosuch"}, "unknown flag --nosuch"},
      {{"--allow"}, "--allow needs a value"},
      {{"--allow", "/nonexistent-folder-xyz"}, "--allow /nonexistent-folder-xyz: no such folder"},
      {{"--allow", "/etc/hostname"}, "--allow /etc/hostname: not a folder"},
  };
  for (const auto& c : cases) {
    Harness h(c.args);
    EXPECT_EQ(h.startError, c.error);
  }
  Harness ok({});
  EXPECT_TRUE(ok.server.has_value());
}

// The help, the parser and the server's record for the manual page and completions read the
// same declarations.
TEST(Startup, OptionsComeFromTheirDeclarations) {
  const std::vector<cli::FlagSpec> specs = OptionSpecs();
  std::vector<std::string> names;
  for (const auto& f : specs) names.push_back(f.LongestName());
  EXPECT_EQ(names, (std::vector<std::string>{"allow", "overwrite", "read-only"}));
  EXPECT_TRUE(specs[0].repeated);
  EXPECT_EQ(OptionSynopsis(), "[--allow <folder>]... [--overwrite] [--read-only]");
  const cli::ExtraCommand mcp = MCPCommand();
  ASSERT_EQ(mcp.flags.size(), specs.size());
  for (size_t i = 0; i < specs.size(); ++i) EXPECT_EQ(mcp.flags[i].names, specs[i].names);
  EXPECT_NE(HelpText().find("Usage:\n  brindle mcp " + OptionSynopsis() + "\n\nFlags:\n" + OptionRows()),
            std::string::npos);
  auto both = ParseOptions({"--allow", "/tmp", "--read-only=true", "--allow=/"});
  ASSERT_TRUE(both.has_value()) << both.error().message();
  EXPECT_EQ(both->allow, (std::vector<std::string>{"/tmp", "/"}));
  EXPECT_TRUE(both->readOnly);
  EXPECT_FALSE(both->overwrite);
}

TEST(Startup, HelpAndExitCodesFromTheBinary) {
  auto help = testing::RunBinary({"mcp", "-h"});
  EXPECT_EQ(help.code, 0);
  // Help goes to standard output with exit code 0, while the contradicting options below go to the
  // error stream with exit code 2.
  EXPECT_EQ(help.out, HelpText());
  auto bad = testing::RunBinary({"mcp", "--allow", ".", "--read-only", "--overwrite"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(
      bad.err,
      "brindle: --read-only and --overwrite contradict each other; give only one\nTry: brindle mcp --help\n");
  // Blank lines are skipped; a last line without a newline is still answered.
  auto served =
      testing::RunBinary({"mcp"}, "\n   \n{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}");
  EXPECT_EQ(served.code, 0);
  EXPECT_EQ(served.out,
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n");
  EXPECT_EQ(served.err, "");
}

TEST(Schema, ToolsFollowTheCommandTable) {
  Harness h({});
  const auto& tools = h.server->tools();
  // There is one tool for each command, and the check on the first name shows that the order of
  // the table is kept.
  ASSERT_EQ(tools.size(), registry::Commands().size());
  EXPECT_EQ(tools[0].Name(), "brindle_" + std::string(registry::Commands()[0]->name));
  for (const auto& t : tools) {
    // Whether files may be replaced is decided by whoever starts the server with --overwrite, so a
    // call is not offered a way to ask for it.
    EXPECT_EQ(t.props.count("force"), 0u) << t.Name();
    std::string schema = cli::EncodeJSON(t.schema, false);
    // A switch that is off by default says so by its absence, which keeps the schemas short.
    EXPECT_EQ(schema.find("\"default\":false"), std::string::npos);
    if (t.command->name == "password-generator" || t.command->name == "uuid-generator") {
      EXPECT_EQ(schema.find("\"required\""), std::string::npos) << schema;
    }
    if (t.command->name == "qr-code-generator") {
      EXPECT_NE(
          schema.find(
              R"("text":{"description":"the text or link to encode; leave it out with wifi","type":"string"})"),
          std::string::npos);
    }
    // The argument is missing from the tool, so a call cannot pass it.
    if (t.command->name == "batch-rename-files") {
      EXPECT_EQ(t.props.count("apply"), 0u);
    }
  }
}

TEST(Schema, GeneratedFromFlagDeclarations) {
  static constexpr cli::ToolArgument kFiles[] = {{.name = "files",
                                                  .kind = cli::ArgKind::kFile,
                                                  .multi = true,
                                                  .required = true,
                                                  .desc = "the pictures"}};
  // A command made up for this test, with one flag for each rule that turns a declaration into a
  // schema. Its run function does nothing, since just the declarations are read.
  const cli::Command c{
      .name = "sample",
      .alias = "s",
      .summary = "Do a thing",
      .usage = "[flags] <file>...",
      .setup = [](cli::Flags& f) -> cli::RunFunc {
        // The property takes the long name, quality, and the backquotes around 1-100 are dropped
        // from the description. The default of 80 is kept.
        f.Int("q,quality", 80, "JPEG quality, `1-100`");
        // The empty default is left out, and so is the full stop at the end of the description.
        f.Size("max", "", "make each file fit in `size`.");
        f.Size("min-size", "1", "smallest file");
        // A default of 0 is left out of the schema, unlike the 80 of quality.
        f.Int("width", 0, "never wider than `pixels`");
        f.Float("scale", 0.5, "scale");
        f.Bool("check", "only check");
        // Leaves no trace in the expected schema, while the output flag below appears as "output".
        f.Force();
        f.Out("where to write");
        return [](cli::Ctx&, std::vector<std::string>) -> cli::Status { return {}; };
      },
      .tool = {.args = kFiles},
  };
  Tool t = BuildTool(c);
  // Properties come out in alphabetical order and not in the order of declaration, so adding a
  // flag changes the text at its sorted place.
  EXPECT_EQ(
      cli::EncodeJSON(t.schema, false),
      R"({"additionalProperties":false,"properties":{"check":{"description":"only check","type":"boolean"},)"
      R"("files":{"description":"the pictures","items":{"type":"string"},"type":"array"},)"
      R"("max":{"description":"make each file fit in size","type":"string"},)"
      R"("min-size":{"default":"1","description":"smallest file","type":"string"},)"
      R"("output":{"description":"where to write","type":"string"},)"
      R"("quality":{"default":80,"description":"JPEG quality, 1-100","type":"integer"},)"
      R"("scale":{"default":0.5,"description":"scale","type":"number"},)"
      R"("width":{"description":"never wider than pixels","type":"integer"}},"required":["files"],"type":"object"})");
  // The description is put together from the summary, the usage line with "brindle sample" in
  // front, and a sentence about the alias.
  EXPECT_EQ(t.Description(),
            "Do a thing. Usage: brindle sample [flags] <file>... (as on the command line). The same command "
            "is also called s on the command line.");
  EXPECT_EQ(
      cli::EncodeJSON(t.Annotations(), false),
      R"({"destructiveHint":false,"idempotentHint":false,"openWorldHint":false,"readOnlyHint":false,"title":"Do a thing"})");
}

TEST_F(InFolder, PolicyResolvesLinksAndTails) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  dir_.Write("A/sub/file.txt", "x");
  dir_.Write("B/file.txt", "y");
  dir_.Write("A2/file.txt", "z");
  ASSERT_EQ(symlink((real_ + "/B/file.txt").c_str(), (dir_ / "A/link.txt").c_str()), 0);
  auto p = Policy::New({"A"});
  ASSERT_TRUE(p.has_value());
  // A relative path is taken inside the first allowed folder, not in the current one.
  EXPECT_EQ(*p->Check("sub/file.txt", PathUse::kInput), real_ + "/A/sub/file.txt");
  EXPECT_EQ(*p->Check(real_ + "/A/sub/file.txt", PathUse::kInput), real_ + "/A/sub/file.txt");
  EXPECT_EQ(*p->Check("new-folder/out.pdf", PathUse::kOutput), real_ + "/A/new-folder/out.pdf");
  // Refusals name the path as given, never where it leads.
  EXPECT_EQ(
      p->Check("../B/file.txt", PathUse::kInput).error().message(),
      "input ../B/file.txt is outside the folders this server may use (" + real_ +
          "/A); use a path inside one of them, or ask the user to start the server with --allow for that "
          "folder");
  EXPECT_EQ(p->Check("link.txt", PathUse::kInput).error().message().rfind("input link.txt is outside", 0),
            0u);
  EXPECT_FALSE(p->Check("../A2/file.txt", PathUse::kInput).has_value());
  EXPECT_EQ(p->Check("  ", PathUse::kInput).error().message(), "an empty path");
  EXPECT_TRUE(Inside("/a/b", "/a/b/..notes"));
  EXPECT_FALSE(Inside("/a/b", "/a/bc"));
  auto none = Policy::New({});
  EXPECT_EQ(none->Check("x.jpg", PathUse::kInput).error().message(),
            "no folder is allowed, so input \"x.jpg\" cannot be used: start the server with --allow <folder> "
            "(brindle mcp --allow .)");
  EXPECT_EQ(none->List(), "none");
}

TEST_F(InFolder, LinkChainsStopAtEight) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  dir_.Write("A/target", "x");
  std::string prev = "target";
  // Makes l1 point to target, l2 to l1 and so on, so the number in a name is the number of links
  // to follow from it.
  for (int i = 1; i <= 9; ++i) {
    std::string name = "l" + std::to_string(i);
    ASSERT_EQ(symlink(prev.c_str(), (dir_ / ("A/" + name)).c_str()), 0);
    prev = name;
  }
  // Seven links are still followed. The eighth, in the next check, is one too many.
  EXPECT_EQ(*Resolve("A/l7"), real_ + "/A/target");
  EXPECT_EQ(Resolve("A/l8").error().message(), "A/l8: too many levels of symbolic links");
}

TEST_F(InFolder, ToolCallsRunCommandsAndListWrittenFiles) {
  dir_.Write("notes.txt", "one two three\n");
  dir_.Write("sums.txt", "");
  Harness h({"--allow", "."});
  auto [text, isError] = h.call("brindle_word-counter", R"({"files":"notes.txt"})");
  EXPECT_FALSE(isError) << text;
  EXPECT_NE(text.find("3"), std::string::npos) << text;

  auto unknown = h.call("brindle_uuid-generator", R"({"nosuch":1})");
  EXPECT_TRUE(unknown.second);
  EXPECT_EQ(unknown.first,
            "unknown argument \"nosuch\"; the arguments of brindle_uuid-generator are count, no-hyphens, "
            "upper, v7");
  auto forced = h.call("brindle_word-counter", R"({"files":["notes.txt"],"force":true})");
  EXPECT_EQ(forced.first,
            "unknown argument \"force\"; the arguments of brindle_word-counter are files, text");
  EXPECT_EQ(h.call("brindle_word-counter", R"({"files":5})").first, "files: expected a list of paths");
  EXPECT_EQ(h.call("brindle_word-counter", R"({"files":[]})").first, "files is required");
  EXPECT_EQ(h.call("brindle_word-counter", R"({"files":["missing.txt"]})").first,
            "input missing.txt: no such file or folder");
  EXPECT_EQ(h.call("brindle_find-duplicate-files", R"({"folders":["notes.txt"]})").first,
            "input notes.txt is not a folder");
  EXPECT_EQ(h.call("brindle_hash-generator", R"({"files":["notes.txt"],"check":"/etc/hostname"})").first,
            "input /etc/hostname is outside the folders this server may use (" + real_ +
                "); use a path inside one of them, or ask the user to start the server with --allow for that "
                "folder");
  EXPECT_EQ(h.call("brindle_qr-code-generator", R"({"text":"hi","output":"sums.txt"})").first,
            "output sums.txt already exists; this server was started without --overwrite, so it does not "
            "replace files: choose another output");

  auto qr = h.call("brindle_qr-code-generator", R"({"text":"hello","output":"qr.svg"})");
  EXPECT_FALSE(qr.second) << qr.first;
  // An explicit output is listed as the call named it.
  EXPECT_NE(qr.first.find("Files written:\n  qr.svg"), std::string::npos) << qr.first;
  EXPECT_TRUE(testing::FileExists(dir_ / "qr.svg"));
}

TEST_F(InFolder, ReadOnlyAndOverwriteRules) {
  dir_.Write("a.txt", "hello");
  Harness ro({"--allow", ".", "--read-only"});
  EXPECT_EQ(ro.call("brindle_qr-code-generator", R"({"text":"x","output":"q.png"})").first,
            "this server was started with --read-only and writes no files, so output cannot be used");
  EXPECT_EQ(
      ro.call("brindle_split-file", R"({"file":"a.txt"})").first,
      "this server was started with --read-only and writes no files, and brindle_split-file writes one");
  EXPECT_EQ(
      ro.call("brindle_images-to-pdf", R"({"images":["a.txt"]})").first,
      "this server was started with --read-only and writes no files, and brindle_images-to-pdf writes one");

  Harness ow({"--allow", ".", "--overwrite"});
  const Tool* split = nullptr;
  const Tool* b64 = nullptr;
  for (const auto& t : ow.server->tools()) {
    if (t.command->name == "split-file") split = &t;
    if (t.command->name == "base64-encode-decode") b64 = &t;
  }
  ASSERT_NE(split, nullptr);
  auto doc = data::ParseJSON(R"({"file":"a.txt","size":"2"})");
  std::map<std::string, const data::JsonNode*> args;
  for (size_t i = 0; i < doc->root().keys().size(); ++i) {
    args[*data::DecodeJSONString(doc->root().keys()[i])] = &doc->root().vals()[i];
  }
  auto call = ow.server->Prepare(*split, args);
  ASSERT_TRUE(call.has_value()) << call.error().message();
  EXPECT_EQ(call->args, (std::vector<std::string>{"--size", "2", "--force", "--", real_ + "/a.txt"}));
  ASSERT_NE(b64, nullptr);
  auto doc2 = data::ParseJSON(R"({"files":["a.txt"]})");
  std::map<std::string, const data::JsonNode*> args2{{"files", &doc2->root().vals()[0]}};
  EXPECT_EQ(ow.server->Prepare(*b64, args2)->args, (std::vector<std::string>{"--", real_ + "/a.txt"}));
}

// Every flag that names a path is offered with its role, and a call that points it outside the
// allowed folders is refused before anything runs.
TEST_F(InFolder, PathFlagsOfEveryCommandAreChecked) {
  Harness h({"--allow", "."});
  auto outside = data::ParseJSON(R"("/etc/passwd")");
  ASSERT_TRUE(outside.has_value());
  // Counts the flags that were checked, so that the test cannot pass by finding none.
  int checked = 0;
  for (const Tool& t : h.server->tools()) {
    for (const cli::FlagSpec& f : t.command->FlagSpecs()) {
      if (f.role != cli::FlagRole::kInputFile && f.role != cli::FlagRole::kOutputPath) continue;
      SCOPED_TRACE(t.Name() + " " + f.LongestName());
      // Properties are stored under a flag's longest name, so -o is found as "output".
      auto prop = t.props.find(f.LongestName());
      ASSERT_NE(prop, t.props.end());
      EXPECT_EQ(prop->second.role, f.role);
      // The flag is the only argument passed, so the refusal of its path has to be reported even
      // where a required argument is missing.
      auto call = h.server->Prepare(t, {{f.LongestName(), &outside->root()}});
      ASSERT_FALSE(call.has_value());
      EXPECT_NE(call.error().message().find("/etc/passwd is outside the folders this server may use"),
                std::string::npos)
          << call.error().message();
      ++checked;
    }
  }
  EXPECT_GE(checked, 9);  // -o of eight commands and the checksum file of hash-generator
}

// The same flag name means what each command declares: a checksum file to read for one, a
// switch that makes the run read-only for the other.
TEST(Schema, RolesComeFromTheDeclarations) {
  // Looks at the roles in the real table, since they decide how a call is treated: the
  // kInspectOnly role of check is what lets remove-photo-location run on a read-only server.
  Harness h({});
  struct Case {
    const char* tool;
    const char* prop;
    cli::FlagKind kind;
    cli::FlagRole role;
  } cases[] = {
      {"brindle_hash-generator", "check", cli::FlagKind::kText, cli::FlagRole::kInputFile},
      {"brindle_remove-photo-location", "check", cli::FlagKind::kBool, cli::FlagRole::kInspectOnly},
      {"brindle_file-type-checker", "recursive", cli::FlagKind::kBool, cli::FlagRole::kRecursive},
      {"brindle_images-to-pdf", "output", cli::FlagKind::kText, cli::FlagRole::kOutputPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.prop);
    const Tool* t = nullptr;
    for (const Tool& each : h.server->tools()) {
      if (each.Name() == c.tool) t = &each;
    }
    // Stops here if a tool was renamed, because the lines below use the pointer.
    ASSERT_NE(t, nullptr);
    auto prop = t->props.find(c.prop);
    ASSERT_NE(prop, t->props.end());
    EXPECT_EQ(prop->second.kind, c.kind);
    EXPECT_EQ(prop->second.role, c.role);
  }
}

TEST_F(InFolder, ExecuteReportsDoneErrorsAndWrittenFiles) {
  dir_.Write("a.txt", "hello");
  Harness h({"--allow", "."});
  const cli::Command quiet{.name = "quiet", .setup = [](cli::Flags&) -> cli::RunFunc {
                             return [](cli::Ctx&, std::vector<std::string>) -> cli::Status { return {}; };
                           }};
  const cli::Command fails{.name = "quiet", .setup = [](cli::Flags&) -> cli::RunFunc {
                             return [](cli::Ctx&, std::vector<std::string>) -> cli::Status {
                               return cli::Fail(cli::Error::Reported());
                             };
                           }};
  // A row's setup carries nothing of its own, so the folder to write into is handed over here.
  static std::string writeInto;
  writeInto = real_;
  const cli::Command writes{.name = "quiet", .setup = [](cli::Flags&) -> cli::RunFunc {
                              return [](cli::Ctx& ctx, std::vector<std::string>) -> cli::Status {
                                ctx.Println("made it");
                                return cli::SaveBytes(ctx.files(), writeInto + "/out.bin", "x");
                              };
                            }};
  Tool tq = BuildTool(quiet), tf = BuildTool(fails), tw = BuildTool(writes);
  Call call;
  EXPECT_EQ(h.server->Execute(call, tq), std::make_pair(std::string("Done."), false));
  EXPECT_EQ(h.server->Execute(call, tf),
            std::make_pair(std::string("Error:\nthe command failed (exit 1)"), true));
  EXPECT_EQ(h.server->Execute(call, tw),
            std::make_pair("made it\nFiles written:\n  " + real_ + "/out.bin", false));
}

std::string smallJPEG() {
  auto img = images::Raster::Make(images::RasterKind::kRGB8, 64, 48);
  // The cast keeps the low byte, so i = 37 gives 259 and is stored as 3. The pattern gives the
  // encoder something other than a flat picture.
  for (size_t i = 0; i < img.pix.size(); ++i) img.pix[i] = static_cast<uint8_t>(i * 7);
  auto jpg = images::EncodeJPEG(img, 90, "");
  EXPECT_TRUE(jpg.has_value());
  return jpg ? *jpg : "";
}

TEST_F(InFolder, PictureToolsWriteNextToTheirInputs) {
  dir_.Write("a.jpg", smallJPEG());
  Harness h({"--allow", "."});
  auto [text, isError] = h.call("brindle_compress-image", R"({"files":["a.jpg"]})");
  EXPECT_FALSE(isError) << text;
  EXPECT_NE(text.find("\nFiles written:\n  a-small.jpg"), std::string::npos) << text;
  EXPECT_EQ(h.call("brindle_compress-image", R"({"files":["a.jpg"],"quality":80.5})").first,
            "quality: expected a whole number");

  // images-to-pdf without an output: images.pdf in the one allowed folder.
  dir_.Write("sub/b.jpg", smallJPEG());
  auto pdf = h.call("brindle_images-to-pdf", R"({"images":["sub/b.jpg"]})");
  EXPECT_FALSE(pdf.second) << pdf.first;
  EXPECT_TRUE(testing::FileExists(dir_ / "images.pdf"));
  // With two allowed folders it goes beside the first picture.
  dir_.Write("other/keep", "");
  Harness two({"--allow", ".", "--allow", "other"});
  auto pdf2 = two.call("brindle_images-to-pdf", R"({"images":["sub/b.jpg"]})");
  EXPECT_FALSE(pdf2.second) << pdf2.first;
  EXPECT_TRUE(testing::FileExists(dir_ / "sub/images.pdf"));

  // A read-only server still lets the photo check run.
  Harness ro({"--allow", ".", "--read-only"});
  auto check = ro.call("brindle_remove-photo-location", R"({"photos":["a.jpg"],"check":true})");
  EXPECT_FALSE(check.second) << check.first;
  EXPECT_EQ(ro.call("brindle_compress-image", R"({"files":["a.jpg"]})").first,
            "this server was started with --read-only and writes no files, and brindle_compress-image writes "
            "one");
}

// Names are compared the way the system compares them: on Windows without regard to letter case,
// with drives as roots.
TEST(Policy, InsideComparesNamesLikeTheSystem) {
  // The root already ends in a slash, so adding another one before comparing would miss "/etc".
  EXPECT_TRUE(Inside("/", "/etc"));
  // A folder counts as inside itself, while its parent, in the next line, does not.
  EXPECT_TRUE(Inside("/a/b", "/a/b"));
  EXPECT_FALSE(Inside("/a/b", "/a"));
  // True where the backslash separates names, which is on Windows. There letter case is ignored,
  // another drive is outside, and "Anabel" is not inside "Ana" although it begins the same way.
  if (cli::kBackslashSeparates) {
    EXPECT_TRUE(Inside("C:/Users/Ana", "c:/users/ana/notes.txt"));
    EXPECT_TRUE(Inside("C:/", "C:/x"));
    EXPECT_FALSE(Inside("C:/Users/Ana", "D:/Users/Ana/notes.txt"));
    EXPECT_FALSE(Inside("C:/Users/Ana", "C:/Users/Anabel"));
  } else {
    EXPECT_FALSE(Inside("/a/B", "/a/b/notes.txt"));
  }
}

}  // namespace
}  // namespace brindle::mcp
