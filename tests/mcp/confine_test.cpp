// Attacks on a running `brindle mcp`: argument injection, links, pipes and devices, huge output,
// folder swaps during calls. Each runs the real server process and checks that the attack comes
// back as an error result, that nothing outside the allowed folder is read or written, and that
// the session goes on.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "cli/file_system.h"
#include "cli/read_file.h"
#include "data/json.h"
#include "images/picture.h"
#include "images/picture_encode.h"
#include "images/raster.h"
#include "mcp/confined.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::mcp {
namespace {

namespace fs = std::filesystem;

// Reading answers[n] in a std::map adds a default entry for a call that got no reply. Because
// isError starts out true, such a gap cannot pass for a success, and seen tells it apart from a
// real refusal.
struct Answer {
  std::string text;
  bool isError = true;
  bool seen = false;
};

// What one server process did, gathered by run(). The answers are keyed by request id, so
// answers[1] belongs to the first call in the list.
struct Session {
  std::map<int, Answer> answers;
  bool alive = false;  // the ping sent after every call was answered
  int code = -1;
  // Stays empty when a shell prefix is given, because that path sends the error stream to
  // /dev/null.
  std::string err;
};

// Builds one request line. The arguments are pasted in as they are, so they must be a JSON object
// without line feeds, since one line is one message. The tool comes without its prefix:
// "word-counter" is sent as "brindle_word-counter".
std::string callLine(int id, const std::string& tool, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"brindle_)" + tool + R"(","arguments":)" + arguments +
         "}}\n";
}

// Runs `brindle mcp` in cwd with the options, sends the calls (ids 1, 2, ...) and a last ping.
Session run(const std::string& cwd, const std::vector<std::string>& options,
            const std::vector<std::pair<std::string, std::string>>& calls,
            const std::string& shellPrefix = "") {
  std::string input;
  int id = 0;
  // The id is raised before use, so the first call gets 1 and the answers can be looked up by
  // position in the list.
  for (const auto& [tool, arguments] : calls) input += callLine(++id, tool, arguments);
  // The last id is a string, so it cannot collide with the numbered calls. An answer to it shows
  // that the server outlived the calls before it.
  input += R"({"jsonrpc":"2.0","id":"last","method":"ping"})"
           "\n";
  testing::Process p;
  if (shellPrefix.empty()) {
    std::vector<std::string> args{"mcp"};
    args.insert(args.end(), options.begin(), options.end());
    p = testing::RunBinary(args, input, cwd);
  } else {
    // A folder of its own for the request file, so that the file does not turn up in the folder
    // under test. It has to exist until the shell command has finished.
    testing::TempDir io;
    std::string in = io.Write("in", input);
    // The prefix brings its own separator, as in "ulimit -v 1000000;", and runs in the shell that
    // then starts the server, so a limit set there holds for the server too. Paths stand in single
    // quotes and so must not contain one.
    std::string cmd = "cd '" + cwd + "' && " + shellPrefix + " '" BRINDLE_BINARY "' mcp";
    for (const auto& o : options) cmd += " '" + o + "'";
    cmd += " <'" + in + "' 2>/dev/null";
    p.out = testing::Shell(cmd, &p.code);
  }
  Session s;
  s.code = p.code;
  s.err = p.err;
  for (const auto& line : testing::SplitLines(p.out)) {
    auto doc = data::ParseJSON(line);
    // A stray line on standard output would break the protocol, so it fails the test, but the
    // lines after it are still read.
    if (!doc) {
      ADD_FAILURE() << "not JSON: " << line;
      continue;
    }
    const auto* idNode = doc->root().Find("id");
    if (idNode == nullptr) continue;
    // raw() gives the JSON source text, so a string id still has its quotes here.
    if (idNode->raw() == "\"last\"") {
      s.alive = true;
      continue;
    }
    Answer a;
    a.seen = true;
    const auto* result = doc->root().Find("result");
    // A protocol error has no result member. The whole line then becomes the text, and isError
    // keeps its initial true.
    if (result == nullptr) {
      a.text = line;
    } else {
      a.text = *data::DecodeJSONString(result->Find("content")->vals()[0].Find("text")->raw());
      a.isError = result->Find("isError")->IsTrue();
    }
    // The ids that get here are expected to be the numbers handed out above, which std::stoi can
    // read.
    s.answers[std::stoi(std::string(idNode->raw()))] = a;
  }
  return s;
}

// Everything below a folder, hidden temporary files included.
std::vector<std::string> everything(const testing::TempDir&, const std::string& dir) {
  std::vector<std::string> out;
  // The iterator lists links but does not go down into linked folders, which is its default.
  // Folders are listed as well as files, so an empty folder left behind would also show.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    // Relative names with forward slashes let a test write the expected list as plain
    // "secret.txt".
    out.push_back(it->path().lexically_relative(dir).generic_string());
  }
  // The order of directory iteration is unspecified, so the names are sorted before they are
  // compared.
  std::sort(out.begin(), out.end());
  return out;
}

// A 32 by 24 picture with a repeating pattern. The cast keeps the low byte, so i = 52 gives 260
// and is stored as 4. If encoding fails the result is empty, and the test that uses the picture
// then fails.
std::string smallJPEG() {
  auto img = images::Raster::Make(images::RasterKind::kRGB8, 32, 24);
  for (size_t i = 0; i < img.pix.size(); ++i) img.pix[i] = static_cast<uint8_t>(i * 5);
  auto jpg = images::EncodeJPEG(img, 90, "");
  return jpg ? *jpg : "";
}

// Sets up two sibling folders: A, which the server may use, and outside, which it may not. The
// outside folder holds just secret.txt, so a listing with anything more or less shows that a call
// reached it.
class Confined : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    // Resolves links in the temporary folder's own path, so that the paths built from root_ are
    // already in their final form.
    root_ = realpath(dir_.path().c_str(), buf);
    // An empty file that also serves as the harmless input for calls which show that the server
    // still works after a refusal.
    dir_.Write("A/keep", "");
    dir_.Write("outside/secret.txt", "outside words that must stay unread\n");
    a_ = root_ + "/A";
    out_ = root_ + "/outside";
  }
  // The server is started inside A as well as being allowed A, so a relative name in a call, such
  // as "keep", means A/keep.
  Session serve(const std::vector<std::pair<std::string, std::string>>& calls,
                std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"--allow", a_});
    return run(a_, options, calls);
  }
  std::vector<std::string> outside() { return everything(dir_, out_); }
  testing::TempDir dir_;
  std::string root_, a_, out_;
};

TEST_F(Confined, ValuesThatLookLikeFlagsStayValues) {
  // The text has the form of an output option that points outside. If it were split off as a flag,
  // the command would try to write new/evil.svg there.
  std::string evil =
      R"({"wifi":"Net","password":"pw12345678","text":"--output=)" + out_ + R"(/new/evil.svg"})";
  // Both modes run, since a text that is wrongly taken as a flag could go unnoticed if a read-only
  // server refused the write for its own reason.
  for (const auto& options : {std::vector<std::string>{}, std::vector<std::string>{"--read-only"}}) {
    Session s = serve({{"qr-code-generator", evil},
                       {"qr-code-generator", R"({"text":"-5 degrees"})"},
                       {"word-counter", R"({"files":["--help"]})"}},
                      options);
    EXPECT_TRUE(s.alive);
    // The wifi fields and a text together are refused by the command; no flag is taken from the text.
    EXPECT_TRUE(s.answers[1].isError) << s.answers[1].text;
    // A text that starts with a dash is still a text, so this call has to succeed, in read-only
    // mode too.
    EXPECT_FALSE(s.answers[2].isError) << s.answers[2].text;
    EXPECT_TRUE(s.answers[3].isError) << s.answers[3].text;
    // The name "--help" has to fail as a file. Usage text here would mean that the command had
    // parsed it as the help flag.
    EXPECT_EQ(s.answers[3].text.find("Usage:"), std::string::npos) << s.answers[3].text;
  }
  EXPECT_EQ(outside(), (std::vector<std::string>{"secret.txt"}));
}

TEST_F(Confined, SplitPartsThatAreLinksAreNotFollowed) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  dir_.Write("A/data.bin.001", "first part\n");
  // One link to a file outside, one to a device that has no end, and two names for the server's
  // own standard input, where reading would swallow the requests that follow.
  struct Case {
    const char* target;
  } cases[] = {{"../outside/secret.txt"}, {"/dev/zero"}, {"/dev/stdin"}, {"/proc/self/fd/0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::string part = a_ + "/data.bin.002";
    // Removes the link of the round before, since symlink() fails when the name exists. In the
    // first round there is nothing to remove, and the result is ignored.
    unlink(part.c_str());
    ASSERT_EQ(symlink(c.target, part.c_str()), 0);
    // The call names only part 001. Part 002 is found by the join itself, so checking the argument
    // alone would not cover it.
    Session s = serve({{"split-file", R"({"file":"data.bin.001","join":true})"},
                       {"word-counter", R"({"files":["keep"]})"}});
    // A missing answer also reads as an error, so the test first makes sure that one arrived.
    ASSERT_TRUE(s.answers[1].seen);
    EXPECT_TRUE(s.answers[1].isError) << s.answers[1].text;
    EXPECT_TRUE(s.answers[2].seen);
    EXPECT_TRUE(s.alive);
    std::string joined = a_ + "/data.bin";
    // A failed join may or may not leave a file. If it does, the file must hold nothing from
    // outside, and it is removed so that the next target starts from the same state.
    if (testing::FileExists(joined)) {
      EXPECT_EQ(testing::ReadBytes(joined).find("outside"), std::string::npos);
      unlink(joined.c_str());
    }
  }
}

TEST_F(Confined, CheckerDoesNotReportOutsideFilesThroughLinks) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  // Starts with the PNG signature, so a checker that read through a link would name the type, and
  // "PNG" in an answer gives it away.
  dir_.Write("outside/picture.png", "\x89PNG\r\n\x1a\n0000000000000000000000000");
  ASSERT_EQ(symlink((out_ + "/picture.png").c_str(), (a_ + "/direct.txt").c_str()), 0);
  // A chain of nine relative links, the last of which leaves the folder.
  ASSERT_EQ(symlink("../outside/picture.png", (a_ + "/c9").c_str()), 0);
  // Links c8 to c9, then c7 to c8, down to c1 to c2, so reaching the picture from c1 means
  // following nine links.
  for (int i = 8; i >= 1; --i) {
    ASSERT_EQ(symlink(("c" + std::to_string(i + 1)).c_str(), (a_ + "/c" + std::to_string(i)).c_str()), 0);
  }
  // The first call meets the links while walking the folder, the second is given one by name. Both
  // routes have to be refused.
  Session s = serve({{"file-type-checker", R"({"paths":["."],"recursive":true})"},
                     {"file-type-checker", R"({"paths":["c1"]})"}});
  EXPECT_TRUE(s.alive);
  EXPECT_EQ(s.answers[1].text.find("PNG"), std::string::npos) << s.answers[1].text;
  EXPECT_TRUE(s.answers[2].isError) << s.answers[2].text;
  EXPECT_EQ(s.answers[2].text.find("PNG"), std::string::npos) << s.answers[2].text;
  EXPECT_NE(s.answers[1].text.find("opens nothing outside the folders it may use"), std::string::npos)
      << s.answers[1].text;
}

TEST_F(Confined, PipesAndDevicesAreRefusedAndTheServerGoesOn) {
  SKIP_WITHOUT_POSIX("named pipes and symbolic links");
  // Opening a pipe for reading blocks until something opens it for writing. Nothing here does, so
  // a server that opened it in the plain way would hang and leave the later calls unanswered.
  ASSERT_EQ(mkfifo((a_ + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((a_ + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((a_ + "/sub/pipe").c_str(), 0600), 0);
  dir_.Write("A/sub/note.txt", "hello there\n");
  ASSERT_EQ(symlink("/dev/zero", (a_ + "/zero").c_str()), 0);
  // Covers a pipe given by name, a pipe found while walking a folder, a pipe given to a second
  // command, and a link to an endless device.
  Session s = serve({{"word-counter", R"({"files":["pipe"]})"},
                     {"file-type-checker", R"({"paths":["sub"]})"},
                     {"hash-generator", R"({"files":["sub/pipe"]})"},
                     {"word-counter", R"({"files":["zero"]})"}});
  ASSERT_TRUE(s.alive);
  EXPECT_TRUE(s.answers[1].isError);
  EXPECT_NE(s.answers[1].text.find("not a regular file"), std::string::npos) << s.answers[1].text;
  // The folder's regular file is still checked; the pipe in it is refused, not opened.
  EXPECT_TRUE(s.answers[2].isError);
  EXPECT_NE(s.answers[2].text.find("note.txt"), std::string::npos) << s.answers[2].text;
  EXPECT_NE(s.answers[2].text.find("no pipes, devices or sockets; the paths above were refused"),
            std::string::npos)
      << s.answers[2].text;
  EXPECT_TRUE(s.answers[3].isError);
  EXPECT_TRUE(s.answers[4].isError);
}

TEST_F(Confined, HugeOutputIsAnErrorResult) {
  // 8 KB of nested arrays indent into 32 MB (and 40 KB into 800 MB).
  dir_.Write("A/deep.json", std::string(4000, '[') + std::string(4000, ']'));
  // At depth n a line is indented by 2n spaces, once for the opening and once for the closing
  // bracket: 2 x 2 x (4000 x 4000 / 2) is about 32 million bytes. Minified, the same input stays
  // at about 8 KB and has to succeed.
  Session s = serve({{"json-formatter", R"({"files":["deep.json"]})"},
                     {"json-formatter", R"({"files":["deep.json"],"minify":true})"}});
  ASSERT_TRUE(s.alive);
  EXPECT_TRUE(s.answers[1].isError);
  EXPECT_NE(s.answers[1].text.find("the output was too large to return (more than 8 MiB)"), std::string::npos)
      << s.answers[1].text.substr(0, 300);
  // The refusal replaces the output, so no part of the 32 MB may come along with the message.
  EXPECT_LT(s.answers[1].text.size(), 1000u);
  EXPECT_FALSE(s.answers[2].isError) << s.answers[2].text.substr(0, 300);
}

TEST_F(Confined, RunningOutOfMemoryIsAnErrorResult) {
  SKIP_WITHOUT_POSIX("a POSIX shell with a memory limit");
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit this test sets";
#endif
  // A sparse file of 2 GB takes no disk; reading it as one JSON document needs more memory than
  // the limit allows (the word counter reads in blocks and would not run out).
  int fd = open((a_ + "/big.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{2} << 30), 0);
  close(fd);
  Session s = run(a_, {"--allow", a_},
                  {{"json-formatter", R"({"files":["big.txt"]})"}, {"word-counter", R"({"files":["keep"]})"}},
                  "ulimit -v 1000000;");
  ASSERT_TRUE(s.alive);
  EXPECT_TRUE(s.answers[1].isError);
  EXPECT_NE(s.answers[1].text.find("out of memory"), std::string::npos) << s.answers[1].text;
  EXPECT_FALSE(s.answers[2].isError) << s.answers[2].text;
}

TEST_F(Confined, RequestTooLargeToReadStillGetsOneAnswer) {
  SKIP_WITHOUT_POSIX("a POSIX shell with a memory limit");
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit this test sets";
#endif
  std::string params = "[";
  // Three million items of four bytes make a line of about 12 MB. The text fits well within the
  // limit of about 300 MB, so it is the parsed form that runs out of memory.
  for (int i = 0; i < 3000000; ++i) params += "[1],";
  // Each item above ends in a comma, so one last value is needed to make the list valid JSON.
  params += "1]";
  std::string input = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + params + "}\n" +
                      R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                      "\n";
  std::string in = dir_.Write("big.jsonl", input);
  std::string out =
      testing::Shell("ulimit -v 300000; '" BRINDLE_BINARY "' mcp --allow '" + a_ + "' <'" + in + "'");
  // The id is null although the request had one, because parsing failed before the id was known.
  // The full comparison also shows that the large line gets exactly one answer and that the next
  // request is served normally.
  EXPECT_EQ(out,
            "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32603,\"message\":\"Internal error: out "
            "of memory\"}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n");
}

TEST_F(Confined, DanglingLinkInANewTailIsOutside) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  // The link's target does not exist. Treating "later" as a folder still to be made would create
  // outside/new, so the link has to be resolved even when nothing is at its end.
  ASSERT_EQ(symlink("../outside/new", (a_ + "/later").c_str()), 0);
  Session s = serve({{"qr-code-generator", R"({"text":"x","output":"later/qr.svg"})"}});
  EXPECT_TRUE(s.answers[1].isError);
  EXPECT_NE(s.answers[1].text.find("is outside the folders this server may use"), std::string::npos)
      << s.answers[1].text;
  EXPECT_EQ(outside(), (std::vector<std::string>{"secret.txt"}));
}

TEST_F(Confined, TrailingSlashOnOutputMeansAFolder) {
  dir_.Write("A/a.jpg", smallJPEG());
  // Neither folder exists yet, so the slash alone says that a folder is meant. The commands then
  // choose the file names themselves: images.pdf and a.jpg.
  Session s = serve({{"images-to-pdf", R"({"images":["a.jpg"],"output":"pdfs/"})"},
                     {"compress-image", R"({"files":["a.jpg"],"output":"small/"})"}});
  EXPECT_FALSE(s.answers[1].isError) << s.answers[1].text;
  EXPECT_TRUE(testing::FileExists(a_ + "/pdfs/images.pdf"));
  EXPECT_FALSE(s.answers[2].isError) << s.answers[2].text;
  EXPECT_TRUE(testing::FileExists(a_ + "/small/a.jpg"));
}

TEST_F(Confined, HashCheckAloneAndItsNamesAreConfined) {
  SKIP_WITHOUT_POSIX("file names with line feeds, and a POSIX shell");
  dir_.Write("A/a.txt", "alpha\n");
  std::string sums = testing::Shell("cd '" + a_ + "' && sha256sum a.txt");
  dir_.Write("A/SUMS", sums);
  // The line holds the correct checksum of the outside file, so a server that opened the file
  // would report OK. Only a refusal keeps that word out of the answer.
  std::string outsideSum = testing::Shell("cd '" + a_ + "' && sha256sum ../outside/secret.txt");
  dir_.Write("A/ESCAPE", outsideSum);
  Session s = serve({{"hash-generator", R"({"check":"SUMS"})"},
                     {"hash-generator", R"({"check":"ESCAPE"})"},
                     {"hash-generator", R"({})"},
                     {"hash-generator", R"({"files":["a.txt"]})"}});
  EXPECT_FALSE(s.answers[1].isError) << s.answers[1].text;
  EXPECT_NE(s.answers[1].text.find("a.txt: OK"), std::string::npos) << s.answers[1].text;
  EXPECT_TRUE(s.answers[2].isError) << s.answers[2].text;
  EXPECT_EQ(s.answers[2].text.find(": OK"), std::string::npos) << s.answers[2].text;
  EXPECT_EQ(s.answers[3].text, "files is required (or give check to verify a checksum file)");
  EXPECT_FALSE(s.answers[4].isError) << s.answers[4].text;
  // The first 64 characters of a sha256sum line are the digest in hexadecimal, which has to match
  // what the tool computes.
  EXPECT_NE(s.answers[4].text.find(sums.substr(0, 64)), std::string::npos) << s.answers[4].text;
}

// The interface itself, path by path: what opens, and the errno of each refusal.
TEST_F(Confined, FileSystemRefusesEveryWayOut) {
  SKIP_WITHOUT_POSIX("named pipes and symbolic links");
  dir_.Write("A/sub/file.txt", "x");
  ASSERT_EQ(mkfifo((a_ + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink((out_ + "/secret.txt").c_str(), (a_ + "/abs").c_str()), 0);
  ASSERT_EQ(symlink("../outside/secret.txt", (a_ + "/rel").c_str()), 0);
  ASSERT_EQ(symlink("sub/file.txt", (a_ + "/inner").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/root", (a_ + "/magic").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (a_ + "/null").c_str()), 0);
  auto fs = ConfinedFileSystem::New({a_}, false);
  ASSERT_TRUE(fs.has_value()) << fs.error().message();
  struct Case {
    std::string path;
    int err;  // 0: opens
  } cases[] = {
      {a_ + "/sub/file.txt", 0},
      {a_ + "/inner", 0},
      {a_ + "/sub/../sub/file.txt", 0},
      {a_ + "/pipe", EPERM},
      {a_ + "/abs", EACCES},
      {a_ + "/rel", EACCES},
      {a_ + "/magic/etc/hostname", EACCES},
      {a_ + "/null", EACCES},
      {a_ + "/../outside/secret.txt", EACCES},
      {out_ + "/secret.txt", EACCES},
      {"/dev/zero", EACCES},
      {a_ + "/missing", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    errno = 0;
    int fd = fs->Open(c.path, 0);
    if (c.err == 0) {
      EXPECT_GE(fd, 0);
      // Opened for blocking reads, as the plain open would be.
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
      close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.err);
    }
  }
  struct stat st;
  EXPECT_EQ(fs->Stat(a_ + "/abs", &st, false), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(fs->Stat(a_ + "/abs", &st, true), -1);

  // Writing: temporary files, folders and renames stay beneath the folder.
  int fd = fs->CreateTemp(a_ + "/new/.brindle-1", 0600);
  EXPECT_EQ(fd, -1);  // its folder does not exist yet
  ASSERT_EQ(fs->MakeDir(a_ + "/new", 0755), 0);
  fd = fs->CreateTemp(a_ + "/new/.brindle-1", 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(fs->CreateTemp(a_ + "/abs", 0600), -1);  // never through an existing link
  EXPECT_EQ(errno, EEXIST);
  ASSERT_EQ(symlink(out_.c_str(), (a_ + "/away").c_str()), 0);
  EXPECT_EQ(fs->CreateTemp(a_ + "/away/.brindle-2", 0600), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(fs->MakeDir(a_ + "/away/made", 0755), -1);
  EXPECT_EQ(fs->Rename(a_ + "/new/.brindle-1", a_ + "/away/moved"), -1);
  EXPECT_EQ(fs->Rename(a_ + "/new/.brindle-1", a_ + "/new/done"), 0);
  EXPECT_EQ(fs->RemoveTemp(a_ + "/away/secret.txt"), -1);
  EXPECT_EQ(outside(), (std::vector<std::string>{"secret.txt"}));

  auto ro = ConfinedFileSystem::New({a_}, true);
  ASSERT_TRUE(ro.has_value());
  EXPECT_EQ(ro->CreateTemp(a_ + "/.brindle-3", 0600), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(ro->MakeDir(a_ + "/more", 0755), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(ro->Rename(a_ + "/new/done", a_ + "/new/again"), -1);
  EXPECT_EQ(errno, EROFS);

  // On the command line the same paths are the plain system calls.
  EXPECT_FALSE(cli::ReadFile(*fs, a_ + "/rel").has_value());
  EXPECT_EQ(*cli::ReadFile(brindle::testing::PlainFiles(), a_ + "/rel"),
            "outside words that must stay unread\n");
}

// A helper process swaps a folder inside A with a link to outside, as fast as it can, while the
// server answers a fixed number of calls that read and write through that folder.
TEST_F(Confined, FolderSwappedForALinkDuringCallsLeadsNowhereOutside) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them), fork and signals");
  // Has the same name as the file outside, so a hash call finds a file whichever way the swap
  // stands, and the digest tells which one was read.
  dir_.Write("A/d/secret.txt", "inside\n");
  ASSERT_EQ(symlink(out_.c_str(), (a_ + "/l").c_str()), 0);
  std::string outsideHash = testing::Shell("sha256sum '" + out_ + "/secret.txt'").substr(0, 64);
  pid_t swapper = fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    // The paths are built once, so the loop does nothing but the system call and swaps as often as
    // it can.
    std::string d = a_ + "/d", l = a_ + "/l";
    // The exchange is atomic, so d exists at every moment, either as the folder or as the link.
    // The loop has no end; the parent stops it with a signal.
    for (;;) renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, l.c_str(), RENAME_EXCHANGE);
  }
  std::vector<std::pair<std::string, std::string>> calls;
  // 150 rounds of three calls make 450. The number in the output names keeps a later round from
  // being refused because an earlier one already wrote there.
  for (int i = 0; i < 150; ++i) {
    calls.push_back({"qr-code-generator", R"({"text":"x","output":"d/q)" + std::to_string(i) + R"(.svg"})"});
    calls.push_back({"hash-generator", R"({"files":["d/secret.txt"]})"});
    calls.push_back({"split-file",
                     R"({"file":"d/secret.txt","size":"3","output":"d/parts)" + std::to_string(i) + R"("})"});
  }
  Session s = serve(calls);
  // The helper is stopped and reaped before the results are checked, so nothing moves while the
  // folders are listed or removed.
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  EXPECT_TRUE(s.alive);
  // A single call may succeed or fail, depending on where the swap stood, so just the number of
  // answers is fixed.
  EXPECT_EQ(s.answers.size(), calls.size());
  EXPECT_EQ(outside(), (std::vector<std::string>{"secret.txt"}));
  for (const auto& [id, a] : s.answers) EXPECT_EQ(a.text.find(outsideHash), std::string::npos) << a.text;
}

}  // namespace
}  // namespace brindle::mcp
