// The protocol as each revision has it: the answer to initialize, the shape of every result, the
// one list of revisions, JSON-RPC's rules on ids, batches and member names, and the start-up
// option --allow with its refusals.
#include <stdlib.h>
#include <unistd.h>
#ifndef _WIN32
#include <pwd.h>
#endif

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/io.h"
#include "data/json.h"
#include "harness.h"
#include "mcp/server.h"
#include "registry/registry.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::mcp {
namespace {

// Sets an environment variable for the length of a scope (unset when value is null).
class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Env() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string withVersion(const std::string& method, const std::string& version, const std::string& more = "") {
  return R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":{)" + more +
         R"("_meta":{"io.modelcontextprotocol/protocolVersion":")" + version +
         R"(","io.modelcontextprotocol/clientCapabilities":{}}}})";
}

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(Protocol, InitializeNeverAnswersARevisionWithoutIt) {
  struct Case {
    const char* asked;  // the protocolVersion member as written
    const char* chosen;
  } cases[] = {
      {R"("2024-11-05")", "2024-11-05"},
      {R"("2025-03-26")", "2025-03-26"},
      {R"("2025-06-18")", "2025-06-18"},
      {R"("2025-11-25")", "2025-11-25"},
      {R"("2026-07-28")", "2025-11-25"},
      {R"("2024-10-07")", "2025-11-25"},
      {R"("2099-01-01")", "2025-11-25"},
      {R"("")", "2025-11-25"},
      {"5", "2025-11-25"},
      {"null", "2025-11-25"},
  };
  for (const auto& c : cases) {
    Harness h({});
    std::string init =
        h.line(std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)") +
               c.asked + "}}");
    EXPECT_TRUE(has(init, std::string("\"protocolVersion\":\"") + c.chosen + "\""))
        << c.asked << ": " << init;
    EXPECT_EQ(h.server->versionIn(), c.chosen);
  }
}

TEST(Protocol, EachRevisionGetsItsResultShape) {
  struct Case {
    const char* version;
    bool resultType;  // from 2025-11-25 on
    bool cacheHints;  // ttlMs and cacheScope, from 2026-07-28 on
  } cases[] = {{"2026-07-28", true, true},
               {"2025-11-25", true, false},
               {"2025-06-18", false, false},
               {"2025-03-26", false, false},
               {"2024-11-05", false, false}};
  for (const auto& c : cases) {
    // Named in the request itself, and put in force by initialize (2026-07-28 has no initialize).
    std::vector<std::string> lists;
    {
      Harness h({});
      lists.push_back(h.line(withVersion("tools/list", c.version)));
    }
    if (std::string(c.version) < "2026-07-28") {
      Harness h({});
      h.line(std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")") +
             c.version + "\"}}");
      lists.push_back(h.line(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"));
    }
    for (const auto& list : lists) {
      EXPECT_EQ(has(list, R"("resultType":"complete")"), c.resultType) << c.version;
      EXPECT_EQ(has(list, R"("cacheScope":"private")"), c.cacheHints) << c.version;
      EXPECT_EQ(has(list, R"("ttlMs":0)"), c.cacheHints) << c.version;
      EXPECT_TRUE(has(list, R"("tools":[{"annotations")")) << c.version;
    }
    Harness h({});
    std::string called = h.line(withVersion("tools/call", c.version, R"("name":"brindle_uuid-generator",)"));
    EXPECT_TRUE(has(called, R"("isError":false)")) << called;
    EXPECT_EQ(has(called, R"("resultType":"complete")"), c.resultType) << c.version;
    EXPECT_FALSE(has(called, "ttlMs")) << c.version;  // a call's result is never cached
    // 2026-07-28 has no ping; answered all the same, its result says its type there.
    std::string pong = h.line(withVersion("ping", c.version));
    EXPECT_EQ(pong, std::string(R"({"jsonrpc":"2.0","id":1,"result":)") +
                        (c.cacheHints ? R"({"resultType":"complete"})" : "{}") + "}");
    // server/discover belongs to 2026-07-28: its result always has the hints.
    std::string discover = h.line(withVersion("server/discover", c.version));
    EXPECT_TRUE(has(discover, R"("cacheScope":"private")")) << discover;
    EXPECT_TRUE(has(discover, R"("ttlMs":0)")) << discover;
    EXPECT_TRUE(has(discover, R"("resultType":"complete")")) << discover;
  }
  // A client that names no revision gets the newest shape.
  Harness h({});
  std::string list = h.line(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_TRUE(has(list, R"("cacheScope":"private")") && has(list, R"("resultType":"complete")")) << list;
}

TEST(Protocol, AnUnsupportedRevisionIsRefusedWithTheOneList) {
  Harness h({});
  std::string discover = h.line(R"({"jsonrpc":"2.0","id":1,"method":"server/discover"})");
  auto doc = data::ParseJSON(discover);
  ASSERT_TRUE(doc.has_value());
  std::string listed =
      data::EncodeJSONDocument(*doc->root().Find("result")->Find("supportedVersions"), "", true);
  EXPECT_EQ(listed, R"(["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"])");
  for (const char* method : {"tools/list", "tools/call", "server/discover", "ping"}) {
    for (const char* version : {"2024-10-07", "2099-01-01", "DRAFT-2026-v1"}) {
      std::string answer = h.line(withVersion(method, version, R"("name":"brindle_uuid-generator",)"));
      EXPECT_EQ(
          answer,
          std::string(
              R"({"jsonrpc":"2.0","id":1,"error":{"code":-32022,"message":"Unsupported protocol version","data":{"requested":")") +
              version + R"(","supported":)" + listed + "}}}")
          << method;
    }
  }
  // A refused call ran nothing and set nothing.
  EXPECT_EQ(h.server->versionIn(), "");
}

TEST(Protocol, IdsBatchesAndNotificationsAsJSONRPCHasThem) {
  Harness h({});
  const std::string nullID =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: the id is null; a notification has no id"}})";
  const std::string emptyBatch =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: an empty batch"}})";
  struct Case {
    const char* request;
    std::string answer;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", nullID},
      {R"({"jsonrpc":"2.0","id":null,"method":"tools/call","params":{"name":"brindle_uuid-generator"}})",
       nullID},
      {"[]", emptyBatch},
      {" [ ] ", emptyBatch},
      {R"({"jsonrpc":"2.0","id":0,"method":"ping"})", R"({"jsonrpc":"2.0","id":0,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":"","method":"ping"})", R"({"jsonrpc":"2.0","id":"","result":{}})"},
      // Requests without an id are notifications: not run, not answered.
      {R"({"jsonrpc":"2.0","method":"ping"})", "<none>"},
      {R"({"jsonrpc":"2.0","method":"tools/list"})", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.line(c.request), c.answer) << c.request;
  EXPECT_TRUE(has(h.err.str(), "brindle mcp: ping: a request without an id is not run")) << h.err.str();
}

class InAFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(old_.c_str()), 0); }
  testing::TempDir dir_;
  std::string old_;
};

TEST_F(InAFolder, AToolCallWithoutAnIdIsNotRun) {
  Harness h({"--allow", dir_.path()});
  const std::string params =
      R"("params":{"name":"brindle_qr-code-generator","arguments":{"text":"hi","output":")" +
      (dir_ / "code.png") + R"("}}})";
  EXPECT_EQ(h.line(R"({"jsonrpc":"2.0","method":"tools/call",)" + params), "<none>");
  EXPECT_FALSE(testing::FileExists(dir_ / "code.png"));
  EXPECT_TRUE(has(h.err.str(), "brindle mcp: tools/call: a request without an id is not run")) << h.err.str();
  // The same call with an id writes the file, so it is the missing id that stopped it.
  EXPECT_TRUE(
      has(h.line(R"({"jsonrpc":"2.0","id":1,"method":"tools/call",)" + params), R"("isError":false)"));
  EXPECT_TRUE(testing::FileExists(dir_ / "code.png"));
}

TEST_F(InAFolder, AmbiguousMemberNamesAreRefused) {
  Harness h({"--allow", dir_.path()});
  const std::string out = dir_ / "code.png";
  const std::string qr = R"("name":"brindle_qr-code-generator")";
  const std::string writes = R"("arguments":{"text":"hi","output":")" + out + R"("})";
  auto refused = [](const char* id, const char* name) {
    return std::string(R"({"jsonrpc":"2.0","id":)") + id +
           R"(,"error":{"code":-32600,"message":"Invalid Request: the member name \")" + name +
           R"(\" appears twice; names are matched exactly, and two that differ only in letter case are refused"}})";
  };
  struct Case {
    std::string request;
    std::string answer;
  } cases[] = {
      // A proxy reading the first "name" approves one tool; a reader taking the last runs another.
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"brindle_uuid-generator",)" + qr +
           "," + writes + "}}",
       refused("1", "name")},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{)" + qr +
           R"(,"NAME":"brindle_uuid-generator",)" + writes + R"(,"ARGUMENTS":{}}})",
       refused("1", "NAME")},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{)" + qr +
           R"(,"arguments":{"text":"a","text":"b","output":")" + out + R"("}}})",
       refused("1", "text")},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{)" + qr +
           R"(,"arguments":{"text":"a","Output":"x.png","output":")" + out + R"("}}})",
       refused("1", "output")},
      // Escapes decode before the comparison.
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{)" + qr +
           R"(,"n\u0061me":"brindle_uuid-generator",)" + writes + "}}",
       refused("1", "name")},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","method":"ping","params":{)" + qr + "," + writes +
           "}}",
       refused("1", "method")},
      {R"({"jsonrpc":"2.0","id":1,"METHOD":"ping","method":"tools/call","params":{)" + qr + "," + writes +
           "}}",
       refused("1", "method")},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{)" + qr + "," + writes +
           R"(,"_meta":{"progressToken":1,"progressToken":2}}})",
       refused("1", "progressToken")},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{)" + qr + "," + writes +
           R"(},"Params":{}})",
       refused("1", "Params")},
      // Two ids: which one to answer is the question, so the answer has none.
      {R"({"jsonrpc":"2.0","id":1,"Id":2,"method":"tools/call","params":{)" + qr + "," + writes + "}}",
       refused("null", "Id")},
      {R"({"jsonrpc":"2.0","jsonrpc":"2.0","method":"tools/call","params":{)" + qr + "," + writes + "}}",
       refused("null", "jsonrpc")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(h.line(c.request), c.answer) << c.request;
    EXPECT_FALSE(testing::FileExists(out)) << c.request;
  }
  // Exact names only: members in another letter case are unknown and ignored.
  EXPECT_EQ(h.line(R"({"jsonrpc":"2.0","ID":5,"METHOD":"ping"})"), "<none>");
  EXPECT_TRUE(has(
      h.line(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"NAME":"brindle_uuid-generator"}})"),
      "-32602"));
}

TEST(Startup, AllowExpandsTheHomeFolderAndRefusesTheRoot) {
#ifdef _WIN32
  SKIP_WITHOUT_POSIX("symbolic links made by the test and the password database");
#else
  testing::TempDir home;
  home.Write("Pictures/a.txt", "a");
  char buf[4096];
  std::string realHome = realpath(home.path().c_str(), buf);
  {
    Env env("HOME", home.path().c_str());
    struct Case {
      const char* allow;
      std::string folder;
    } cases[] = {{"~", realHome}, {"~/", realHome}, {"~/Pictures", realHome + "/Pictures"}};
    for (const auto& c : cases) {
      Harness h({"--allow", c.allow});
      ASSERT_TRUE(h.server.has_value()) << c.allow << ": " << h.startError;
      EXPECT_TRUE(has(h.server->Instructions(), "started with (" + c.folder + ")")) << c.allow;
    }
    // "~name" and a "~" inside a path are names like any other.
    Harness other({"--allow", "~nosuchuser-xyz"});
    EXPECT_EQ(other.startError, "--allow ~nosuchuser-xyz: no such folder");
  }
  {
    // Without HOME, the home folder comes from the password database.
    Env env("HOME", nullptr);
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    Harness h({"--allow", "~"});
    ASSERT_TRUE(h.server.has_value()) << h.startError;
    std::string expect = realpath(pw->pw_dir, buf);
    EXPECT_TRUE(has(h.server->Instructions(), "started with (" + expect + ")"));
  }
  testing::TempDir links;
  ASSERT_EQ(symlink("/", (links / "root").c_str()), 0);
  const std::string empty =
      "--allow needs a folder; an empty one would mean the current folder (say --allow . for that)";
  const std::string root =
      ", the root of the file system, which would allow every file; allow the folders the "
      "tools need instead";
  struct Refusal {
    std::vector<std::string> args;
    std::string error;
  } refusals[] = {
      {{"--allow", ""}, empty},
      {{"--allow="}, empty},
      {{"--allow", "."}, ""},  // fine from the test's own folder
      {{"--allow", "/"}, "--allow /: that is" + root.substr(1)},
      {{"--allow", "//"}, "--allow //: that is /" + root},
      {{"--allow", "/tmp/.."}, "--allow /tmp/..: that is /" + root},
      {{"--allow", links / "root"}, "--allow " + (links / "root") + ": that is /" + root},
      {{"--allow", home.path(), "--allow", "/"}, "--allow /: that is" + root.substr(1)},
  };
  for (const auto& r : refusals) {
    Harness h(r.args);
    EXPECT_EQ(h.startError, r.error) << r.args.back();
  }
#endif
}

TEST(Startup, FromTheRootAllowingTheCurrentFolderIsRefused) {
  SKIP_WITHOUT_POSIX("a POSIX shell to start the program in /");
  auto p = testing::RunBinary({"mcp", "--allow", "."}, "", "/");
  EXPECT_EQ(p.code, 2);
  EXPECT_EQ(
      p.err,
      "brindle: --allow .: that is /, the root of the file system, which would allow every file; allow the "
      "folders the tools need instead\nTry: brindle mcp --help\n");
  EXPECT_EQ(p.out, "");
}

TEST(Startup, HelpWhereverItIsAskedFor) {
  const std::vector<std::vector<std::string>> asks = {
      {"help", "mcp"},
      {"--help", "mcp"},
      {"mcp", "--help"},
      {"mcp", "--allow", ".", "--help"},
      {"mcp", "--read-only", "-h"},
      {"mcp", "--allow", ".", "-help"},
      {"mcp", ".", "--help"},
      {"mcp", "--allow", "--help"},
      {"mcp", "--nosuch", "-h"},
      {"mcp", "--help=true"},
  };
  for (const auto& args : asks) {
    // Standard input is never read: help comes before any serving.
    auto p = testing::RunBinary(args, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    EXPECT_EQ(p.code, 0) << args.back();
    EXPECT_EQ(p.out, HelpText()) << args.back();
    EXPECT_EQ(p.err, "") << args.back();
  }
}

}  // namespace
}  // namespace brindle::mcp
