// What a tool call answers besides its text, and the catalogue's hints and schemas: the files a
// call wrote, listed and linked; typed results; the QR picture; text in place of files;
// relative paths; refusals worded for the call; pipes and devices refused unopened; picture
// batches on several workers.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "cli/file_system.h"
#include "cli/io.h"
#include "cli/paths.h"
#include "cli/read_file.h"
#include "cli/run.h"
#include "data/json.h"
#include "images/batch.h"
#include "images/picture.h"
#include "images/picture_encode.h"
#include "images/raster.h"
#include "mcp/capture.h"
#include "mcp/server.h"
#include "registry/registry.h"
#include "support/posix_only.h"
#include "support/testutil.h"
#include "text/b64.h"

namespace brindle::mcp {
namespace {

// One answer, parsed: its result object.
struct Result {
  data::JsonDocument doc;
  const data::JsonNode* result = nullptr;

  std::string text() const {
    for (const auto& c : result->Find("content")->vals()) {
      if (c.Find("type")->raw() == "\"text\"") return *data::DecodeJSONString(c.Find("text")->raw());
    }
    return "";
  }
  bool isError() const { return result->Find("isError")->IsTrue(); }
  // The content items of a type, as compact JSON.
  std::vector<std::string> items(const std::string& type) const {
    std::vector<std::string> out;
    for (const auto& c : result->Find("content")->vals()) {
      if (c.Find("type")->raw() == "\"" + type + "\"") out.push_back(data::EncodeJSONDocument(c, "", true));
    }
    return out;
  }
};

struct Server2 {
  cli::StringSource in{""};
  cli::StringSink out, err;
  std::optional<Server> server;
  explicit Server2(const std::vector<std::string>& args) {
    cli::IO io{&in, &out, &err, cli::Style{}, false};
    auto s = Server::NewFor(args, "1.1.1", registry::Commands(), io);
    EXPECT_TRUE(s.has_value()) << s.error().message();
    if (s) server.emplace(std::move(*s));
  }
  std::optional<Result> call(const std::string& tool, const std::string& arguments) {
    auto line =
        server->HandleLine(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"brindle_)" +
                           tool + R"(","arguments":)" + arguments + "}}");
    auto doc = data::ParseJSON(*line);
    EXPECT_TRUE(doc.has_value()) << *line;
    Result r{std::move(*doc)};
    r.result = r.doc.root().Find("result");
    EXPECT_NE(r.result, nullptr) << *line;
    if (r.result == nullptr) return std::nullopt;
    return r;
  }
  // The tools/list entry of a tool, as a document.
  data::JsonDocument listing() {
    auto line = server->HandleLine(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    return std::move(*data::ParseJSON(*line));
  }
};

const data::JsonNode* toolEntry(const data::JsonDocument& list, const std::string& name) {
  for (const auto& t : list.root().Find("result")->Find("tools")->vals()) {
    if (t.Find("name")->raw() == "\"brindle_" + name + "\"") return &t;
  }
  return nullptr;
}

std::string compact(const data::JsonNode* n) {
  return n == nullptr ? "<none>" : data::EncodeJSONDocument(*n, "", true);
}

std::string smallJPEG(int seed = 0) {
  auto img = images::Raster::Make(images::RasterKind::kRGB8, 64, 48);
  for (size_t i = 0; i < img.pix.size(); ++i) img.pix[i] = static_cast<uint8_t>(i * 7 + seed);
  return *images::EncodeJPEG(img, 90, "");
}

// Runs in a fresh folder A (allowed) beside B; the current folder is elsewhere, so that a
// relative path that worked would have to be taken inside A.
class Calls : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    root_ = realpath(dir_.path().c_str(), buf);
    dir_.Write("A/keep", "");
    dir_.Write("B/keep", "");
    a_ = root_ + "/A";
    old_ = getcwd(buf, sizeof buf);
    ASSERT_EQ(chdir("/"), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(old_.c_str()), 0); }
  std::string link(const std::string& rel, const std::string& mime) {
    struct stat st;
    EXPECT_EQ(stat((a_ + "/" + rel).c_str(), &st), 0) << rel;
    return R"({"mimeType":")" + mime + R"(","name":")" + cli::BaseName(rel) + R"(","size":)" +
           std::to_string(st.st_size) + R"(,"type":"resource_link","uri":"file://)" +
           (a_[0] == '/' ? "" : "/") + a_ + "/" + rel + "\"}";
  }
  testing::TempDir dir_;
  std::string root_, a_, old_;
};

TEST_F(Calls, EveryWrittenFileIsListedAndLinkedAndNothingElse) {
  dir_.Write("A/photos/IMG_01.jpg", smallJPEG(1));
  dir_.Write("A/photos/IMG_02.jpg", smallJPEG(2));
  dir_.Write("A/email/old.jpg", smallJPEG(3));
  Server2 s({"--allow", a_, "--allow", root_ + "/B"});
  // Into a subfolder, several outputs, by relative paths taken inside the first allowed folder.
  auto r =
      s.call("compress-image", R"({"files":["photos/IMG_01.jpg","photos/IMG_02.jpg"],"output":"email/"})");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->isError()) << r->text();
  EXPECT_NE(r->text().find("Files written:\n  email/IMG_01.jpg\n  email/IMG_02.jpg"), std::string::npos)
      << r->text();
  EXPECT_EQ(r->items("resource_link"), (std::vector<std::string>{link("email/IMG_01.jpg", "image/jpeg"),
                                                                 link("email/IMG_02.jpg", "image/jpeg")}));
  // Next to the input, named as the call named the input's folder (here by an absolute path).
  r = s.call("convert-image", R"({"files":[")" + a_ + R"(/photos/IMG_01.jpg"],"to":"png"})");
  EXPECT_NE(r->text().find("Files written:\n  " + a_ + "/photos/IMG_01.png"), std::string::npos) << r->text();
  EXPECT_EQ(r->items("resource_link"), (std::vector<std::string>{link("photos/IMG_01.png", "image/png")}));
  // A file into a new folder.
  r = s.call("images-to-pdf", R"({"images":["photos/IMG_01.jpg"],"output":"pdfs/out.pdf"})");
  EXPECT_NE(r->text().find("Files written:\n  pdfs/out.pdf"), std::string::npos) << r->text();
  EXPECT_EQ(r->items("resource_link"), (std::vector<std::string>{link("pdfs/out.pdf", "application/pdf")}));
  // Many parts of one call.
  dir_.Write("A/data.bin", std::string(10, 'x'));
  r = s.call("split-file", R"({"file":"data.bin","size":"4"})");
  EXPECT_EQ(
      r->items("resource_link"),
      (std::vector<std::string>{
          link("data.bin.001", "application/octet-stream"), link("data.bin.002", "application/octet-stream"),
          link("data.bin.003", "application/octet-stream"), link("data.bin.sha256", "text/plain")}));
  // A call that writes nothing links nothing.
  r = s.call("word-counter", R"({"files":["keep"]})");
  EXPECT_TRUE(r->items("resource_link").empty());
  EXPECT_EQ(r->text().find("Files written"), std::string::npos);
}

TEST_F(Calls, HintsFollowWhatEachToolCanDoUnderTheServersOptions) {
  struct Case {
    const char* tool;
    bool writes;  // some call of it writes a file
  } cases[] = {
      {"compress-image", true},      {"images-to-pdf", true},         {"split-file", true},
      {"qr-code-generator", true},   {"base64-encode-decode", true},  {"remove-photo-location", true},
      {"word-counter", false},       {"find-duplicate-files", false}, {"batch-rename-files", false},
      {"password-generator", false}, {"uuid-generator", false},       {"hash-generator", false},
  };
  for (const char* options : {"", "--overwrite", "--read-only"}) {
    std::vector<std::string> args{"--allow", a_};
    if (*options) args.push_back(options);
    Server2 s(args);
    auto list = s.listing();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(options) + " " + c.tool);
      const auto* t = toolEntry(list, c.tool);
      ASSERT_NE(t, nullptr);
      bool readOnly = std::string(options) == "--read-only";
      const auto* a = t->Find("annotations");
      EXPECT_EQ(a->Find("readOnlyHint")->IsTrue(), readOnly || !c.writes);
      EXPECT_EQ(a->Find("destructiveHint")->IsTrue(), c.writes && std::string(options) == "--overwrite");
      EXPECT_NE(t->Find("title"), nullptr);
    }
  }
}

TEST_F(Calls, SchemasCarryTheDeclaredChoicesRangesAndRequiredFlags) {
  Server2 s({"--allow", a_});
  auto list = s.listing();
  struct Case {
    const char* tool;
    const char* property;
    const char* schema;
  } cases[] = {
      {"convert-image", "to",
       R"({"description":"the new format: jpg, png or gif","enum":["jpg","png","gif"],"type":"string"})"},
      {"compress-image", "quality",
       R"({"default":80,"description":"JPEG quality, 1-100","maximum":100,"minimum":1,"type":"integer"})"},
      {"hash-generator", "algo",
       R"x({"default":"sha256","description":"which hash to print: algo (md5, sha1, sha256, sha512)","enum":["md5","sha1","sha256","sha512"],"type":"string"})x"},
      {"images-to-pdf", "margin",
       R"x({"description":"white border in mm (default 0 for fit, 10 for a4 and letter)","minimum":0,"type":"number"})x"},
      {"qr-code-generator", "size",
       R"json({"default":512,"description":"picture size in pixels, including the quiet zone (the PNG's side, the SVG's width and height)","maximum":10000,"minimum":1,"type":"integer"})json"},
      {"uuid-generator", "count",
       R"({"default":1,"description":"how many to make, 1-100000","maximum":100000,"minimum":1,"type":"integer"})"},
      {"json-formatter", "indent",
       R"({"default":2,"description":"spaces per level, N from 0 to 16","maximum":16,"minimum":0,"type":"integer"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.property);
    const auto* t = toolEntry(list, c.tool);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(compact(t->Find("inputSchema")->Find("properties")->Find(c.property)), c.schema);
  }
  const auto* caseTool = toolEntry(list, "case-converter");
  EXPECT_NE(
      compact(caseTool->Find("inputSchema")->Find("properties")->Find("to"))
          .find(R"("enum":["upper","lower","title","sentence","camel","pascal","snake","kebab","constant"])"),
      std::string::npos);
  EXPECT_EQ(compact(toolEntry(list, "convert-image")->Find("inputSchema")->Find("required")),
            R"(["files","to"])");
  EXPECT_EQ(compact(caseTool->Find("inputSchema")->Find("required")), R"(["to"])");
  // The parser refuses the same values, in the commands' own words.
  auto r = testing::Run(*registry::Commands()[2], {"--to", "bmp", "x.jpg"});
  EXPECT_EQ(r.err, "brindle: --to must be jpg, png or gif (not \"bmp\")\nTry: brindle help convert-image\n");
  r = testing::Run(*registry::Commands()[0], {"--quality", "0", "x.jpg"});
  EXPECT_EQ(r.err, "brindle: --quality must be between 1 and 100\nTry: brindle help compress-image\n");
  r = testing::Run(*registry::Commands()[2], {"--to", ".JPEG", "--quality", "101", "x.jpg"});
  EXPECT_EQ(r.err, "brindle: --quality must be between 1 and 100\nTry: brindle help convert-image\n");
}

TEST_F(Calls, TypedResultsForEveryToolWithAJSONForm) {
  dir_.Write("A/a.txt", "one two\n");
  dir_.Write("A/b.txt", "one two\n");
  Server2 s({"--allow", a_});
  auto list = s.listing();
  struct Case {
    const char* tool;
    const char* arguments;
    const char* member;  // "" for an object result
  } cases[] = {
      {"find-duplicate-files", R"({"folders":["."]})", "groups"},
      {"folder-size-analyzer", R"({"folder":"."})", "total_bytes"},
      {"file-type-checker", R"({"paths":["a.txt"]})", "files"},
      {"word-counter", R"({"files":["a.txt","b.txt"]})", "counts"},
      {"hash-generator", R"({"files":["a.txt"]})", "files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const auto* t = toolEntry(list, c.tool);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->Find("outputSchema"), nullptr);
    EXPECT_EQ(t->Find("outputSchema")->Find("type")->raw(), "\"object\"");
    EXPECT_EQ(t->Find("inputSchema")->Find("properties")->Find("json"), nullptr);
    auto r = s.call(c.tool, c.arguments);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->isError()) << r->text();
    const auto* sc = r->result->Find("structuredContent");
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->kind(), data::JsonNode::kObject);
    EXPECT_NE(sc->Find(c.member), nullptr) << compact(sc);
    // The text is the same JSON, for clients that read only text.
    auto fromText = data::ParseJSON(r->text());
    ASSERT_TRUE(fromText.has_value()) << r->text();
  }
  auto wc = s.call("word-counter", R"({"files":["a.txt","b.txt"]})");
  EXPECT_EQ(compact(wc->result->Find("structuredContent")->Find("counts")->vals()[1].Find("words")), "2");
  // Tools without a JSON form have no typed result.
  EXPECT_EQ(toolEntry(list, "compress-image")->Find("outputSchema"), nullptr);
}

TEST_F(Calls, QRCodeComesBackAsAPicture) {
  Server2 s({"--allow", a_});
  auto r = s.call("qr-code-generator", R"({"text":"https://example.org"})");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->isError()) << r->text();
  auto pictures = r->items("image");
  ASSERT_EQ(pictures.size(), 1u);
  auto item = data::ParseJSON(pictures[0]);
  EXPECT_EQ(item->root().Find("mimeType")->raw(), "\"image/png\"");
  auto png = text::DecodeBase64(*data::DecodeJSONString(item->root().Find("data")->raw()));
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(r->text().find("\xe2\x96\x88"), std::string::npos) << "no block characters";
  EXPECT_NE(r->text().find("QR code: version"), std::string::npos) << r->text();
  // Written as well: the picture is the file's, and the file is linked.
  r = s.call("qr-code-generator", R"({"text":"hi","output":"q.png"})");
  EXPECT_EQ(r->items("image").size(), 1u);
  EXPECT_EQ(r->items("resource_link"), (std::vector<std::string>{link("q.png", "image/png")}));
}

TEST_F(Calls, TextToolsTakeTheTextItself) {
  Server2 s({"--allow", a_});
  struct Case {
    const char* tool;
    const char* arguments;
    const char* expected;  // found in the answer's text
  } cases[] = {
      {"hash-generator", R"({"text":"abc"})",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"base64-encode-decode", R"({"text":"hello"})", "aGVsbG8="},
      {"case-converter", R"({"text":"hello world","to":"upper"})", "HELLO WORLD"},
      {"word-counter", R"({"text":"one two three"})", "\"words\": 3"},
      {"json-formatter", R"({"text":"{\"a\":[1,2]}"})", "\"a\": [\n    1,"},
      {"csv-to-json", R"({"text":"name,age\nAna,30\n"})", "\"name\": \"Ana\""},
      {"remove-duplicate-lines", R"({"text":"a\nb\na\n"})", "a\nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    auto r = s.call(c.tool, c.arguments);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->isError()) << r->text();
    EXPECT_NE(r->text().find(c.expected), std::string::npos) << r->text();
  }
  EXPECT_EQ(s.call("word-counter", R"({})")->text(), "files is required (or give the text itself in text)");
  EXPECT_EQ(s.call("word-counter", R"({"text":"x","files":["keep"]})")->text(),
            "give either files or text, not both");
  std::string big(kMaxCallOutput + 1, 'x');
  EXPECT_EQ(s.call("word-counter", R"({"text":")" + big + "\"}")->text(),
            "text: longer than 8 MiB; write it to a file and give the file instead");
}

TEST_F(Calls, RefusalsAreWordedForTheCall) {
  dir_.Write("A/a.jpg", smallJPEG());
  dir_.Write("A/a-small.jpg", "taken");
  Server2 s({"--allow", a_});
  struct Case {
    const char* tool;
    const char* arguments;
  } cases[] = {
      {"compress-image", R"({"files":["a.jpg"]})"},              // the output next to it exists
      {"compress-image", R"({"files":["a.jpg"],"quality":0})"},  // a usage error
      {"batch-rename-files", R"({"paths":["keep"],"pattern":"x{n}{ext}"})"},
      {"compress-image", R"({"files":["a.jpg"],"output":"a.jpg"})"},
  };
  for (const auto& c : cases) {
    auto r = s.call(c.tool, c.arguments);
    ASSERT_TRUE(r);
    for (const char* advice : {"--force", "Try: brindle help", "Add --apply", "choose another -o"}) {
      EXPECT_EQ(r->text().find(advice), std::string::npos) << r->text();
    }
  }
  EXPECT_NE(
      s.call("compress-image", R"({"files":["a.jpg"]})")
          ->text()
          .find(a_ +
                "/a-small.jpg already exists; this server was started without --overwrite, so it does not "
                "replace files"),
      std::string::npos);
  EXPECT_NE(
      s.call("batch-rename-files", R"({"paths":["keep"],"pattern":"x{n}{ext}"})")
          ->text()
          .find("Dry run: nothing renamed; this is the plan for 1 file, and the renames are left to you."),
      std::string::npos);
}

TEST_F(Calls, LinksAreNamedAsGivenAndAbsoluteLinksInsideAreSaidToBeSo) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test");
  dir_.Write("A/sub/note.txt", "inside\n");
  dir_.Write("B/secret.txt", "outside\n");
  ASSERT_EQ(symlink((root_ + "/B/secret.txt").c_str(), (a_ + "/out.txt").c_str()), 0);
  ASSERT_EQ(symlink((a_ + "/sub/note.txt").c_str(), (a_ + "/abs.txt").c_str()), 0);
  ASSERT_EQ(mkdir((a_ + "/walk").c_str(), 0755), 0);
  ASSERT_EQ(symlink((a_ + "/sub/note.txt").c_str(), (a_ + "/walk/abs.txt").c_str()), 0);
  Server2 s({"--allow", a_});
  auto r = s.call("word-counter", R"({"files":["out.txt"]})");
  EXPECT_EQ(r->text().rfind("input out.txt is outside the folders this server may use", 0), 0u) << r->text();
  EXPECT_EQ(r->text().find("secret"), std::string::npos);
  // Given by name, a link is resolved by the policy, so one that points inside is read.
  r = s.call("word-counter", R"({"files":["abs.txt"]})");
  EXPECT_FALSE(r->isError()) << r->text();
  // Met in a walk: the command's message says so, and no note claims it leads outside.
  r = s.call("file-type-checker", R"({"paths":["walk"]})");
  EXPECT_NE(r->text().find(a_ + "/walk/abs.txt: it goes through a link with an absolute target"),
            std::string::npos)
      << r->text();
  EXPECT_EQ(r->text().find("permission denied"), std::string::npos) << r->text();
  EXPECT_EQ(r->text().find("opens nothing outside"), std::string::npos) << r->text();
}

TEST_F(Calls, PipesAndDevicesAreRefusedWithoutBeingOpened) {
  SKIP_WITHOUT_POSIX("named pipes, device nodes and fork");
  std::string fifo = a_ + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A writer waits in open until a reader opens the pipe; if the server opened it, the writer
  // would be woken and end.
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int fd = open(fifo.c_str(), O_WRONLY);
    _exit(fd >= 0 ? 0 : 1);
  }
  bool device = mknod((a_ + "/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  Server2 s({"--allow", a_});
  dir_.Write("A/sub/keep.txt", "x");
  ASSERT_EQ(mkfifo((a_ + "/sub/pipe").c_str(), 0600), 0);
  auto r = s.call("word-counter", R"({"files":["pipe"]})");
  EXPECT_TRUE(r->isError());
  EXPECT_NE(r->text().find("not a regular file"), std::string::npos) << r->text();
  r = s.call("file-type-checker", R"({"paths":["."],"recursive":true})");
  EXPECT_NE(r->text().find(a_ + "/pipe: not a regular file"), std::string::npos) << r->text();
  if (device) {
    r = s.call("hash-generator", R"({"files":["null"]})");
    EXPECT_TRUE(r->isError());
    EXPECT_NE(r->text().find("not a regular file"), std::string::npos) << r->text();
  }
  // The confined file system itself refuses them before opening.
  auto fs = ConfinedFileSystem::New({a_}, false);
  ASSERT_TRUE(fs.has_value());
  EXPECT_EQ(fs->Open(fifo, 0), -1);
  EXPECT_EQ(errno, EPERM);
  int status = 0;
  EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the writer was woken";
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
}

TEST_F(Calls, PictureBatchesUseSeveralWorkersUnderTheConfinement) {
  std::vector<std::string> names;
  std::string list;
  for (int i = 0; i < 30; ++i) {
    std::string n = "p" + std::to_string(i) + ".jpg";
    dir_.Write("A/" + n, smallJPEG(i));
    list += (list.empty() ? "\"" : ",\"") + n + "\"";
  }
  Server2 s({"--allow", a_});
  auto r = s.call("compress-image", "{\"files\":[" + list + "]}");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->isError()) << r->text();
  EXPECT_EQ(r->items("resource_link").size(), 30u);
  // The workers of a batch: how many there are, and that each opens through the confinement.
  static std::mutex mu;
  static std::set<std::thread::id> threads;
  static int outsideOpened;
  static std::string outsidePath;
  threads.clear();
  outsideOpened = 0;
  outsidePath = root_ + "/B/keep";
  const cli::Command batch{.name = "batch", .setup = [](cli::Flags& f) -> cli::RunFunc {
                             int64_t* jobs = images::JobsFlag(f);
                             return [&f, jobs](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
                               auto workers = images::JobCount(ctx, f, *jobs);
                               if (!workers) return cli::Fail(workers.error());
                               return images::ForEachInputAtOnce(
                                   ctx, args, *workers, [&ctx](const std::string&) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                     int fd = ctx.files().Open(outsidePath, 0);
                                     std::lock_guard<std::mutex> lock(mu);
                                     threads.insert(std::this_thread::get_id());
                                     if (fd >= 0) {
                                       ++outsideOpened;
                                       close(fd);
                                     }
                                     return images::FinishStep([] { return cli::Status{}; });
                                   });
                             };
                           }};
  Tool t = BuildTool(batch);
  Call call;
  for (int i = 0; i < 30; ++i) call.args.push_back(a_ + "/p" + std::to_string(i) + ".jpg");
  auto [text, isError] = s.server->Execute(call, t);
  EXPECT_FALSE(isError) << text;
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_GT(threads.size(), 1u);
  }
  EXPECT_EQ(outsideOpened, 0);
}

// The record behind "Files written": what was created or renamed into place, less temporary names
// and what was removed again; and the refusals with their reasons.
TEST_F(Calls, TheConfinedFileSystemRecordsWritesAndRefusals) {
  auto fs = ConfinedFileSystem::New({a_}, false);
  ASSERT_TRUE(fs.has_value());
  int fd = fs->CreateTemp(a_ + "/.brindle-1", 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(fs->Rename(a_ + "/.brindle-1", "out.txt"), 0);  // relative: inside the first folder
  fd = fs->CreateTemp(a_ + "/part.2", 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  fd = fs->CreateTemp(a_ + "/gone", 0600);
  close(fd);
  ASSERT_EQ(fs->RemoveTemp(a_ + "/gone"), 0);
  EXPECT_EQ(fs->TakeWritten(), (std::vector<std::string>{a_ + "/out.txt", a_ + "/part.2"}));
  EXPECT_TRUE(fs->TakeWritten().empty());
  EXPECT_EQ(fs->Open(root_ + "/B/keep", 0), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(
      fs->Cause(root_ + "/B/keep", EACCES),
      "it leads outside the folders this server may use (through a link or \"..\"), so it was not opened");
  EXPECT_EQ(fs->Cause(a_ + "/other", EACCES), "Permission denied");
  auto refused = fs->TakeRefusals();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused.begin()->second, Refusal::kOutside);
  EXPECT_EQ(fs->ReplaceRefusal("x"),
            "x already exists; this server was started without --overwrite, so it does not replace files");
}

// Links at the last place: followed when relative, refused with their reason when absolute,
// and never followed where the caller asks for that.
TEST_F(Calls, TheConfinedFileSystemJudgesLinksAtTheLastPlace) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  auto fs = ConfinedFileSystem::New({a_}, false);
  ASSERT_TRUE(fs.has_value());
  dir_.Write("A/sub/f.txt", "x");
  ASSERT_EQ(symlink("sub/f.txt", (a_ + "/rel").c_str()), 0);
  ASSERT_EQ(symlink((a_ + "/sub/f.txt").c_str(), (a_ + "/abs").c_str()), 0);
  int fd = fs->Open(a_ + "/rel", 0);
  EXPECT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(fs->Open(a_ + "/rel", O_NOFOLLOW), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(fs->Open(a_ + "/abs", 0), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(fs->TakeRefusals()[a_ + "/abs"], Refusal::kAbsoluteLink);
}

}  // namespace
}  // namespace brindle::mcp
