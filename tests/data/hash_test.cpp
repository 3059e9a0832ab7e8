#include "data/hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/syscall.h>
#endif
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/file_system.h"
#include "data/commands.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::data {
namespace {

using testing::TempDir;

// Digests of "abc" (FIPS 180-4 and RFC 1321 test vectors).
const char* kMD5abc = "900150983cd24fb0d6963f7d28e17f72";
const char* kSHA1abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
const char* kSHA256abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// The two literals join into one string of 128 hex digits.
const char* kSHA512abc =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
    "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";
// Digest of zero bytes, unlike the values above; an empty standard input must still produce it.
const char* kSHA256empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Without a second argument the command sees an empty standard input, so a run that names no file
// hashes zero bytes.
cli::Captured hash(const std::vector<std::string>& args, const std::string& in = "") {
  return testing::Run(kHashGenerator, args, in);
}

// Changes the working folder for one test and goes back afterwards.
class InDir {
 public:
  // Declare it after the TempDir it enters. Locals are destroyed in reverse order, so the process
  // has left the folder by the time the TempDir's destructor runs.
  explicit InDir(const std::string& dir) {
    char buf[4096];
    // getcwd returns null when it fails, for instance when the path does not fit the buffer; the
    // root then serves as the folder to return to.
    old_ = getcwd(buf, sizeof buf) ? buf : "/";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  // A bare void cast does not quiet GCC where chdir is marked as a result that must be used; the
  // negation counts as a use.
  ~InDir() { (void)!chdir(old_.c_str()); }

 private:
  std::string old_;
};

// Bytes that differ across a 1 MiB block boundary, so a wrong block hand-over shows.
std::string bigContent(size_t n) {
  std::string s(n, '\0');
  // State of a xorshift generator. It must not start at zero, since shifting and xoring zero gives
  // zero for good. The fixed seed makes the bytes the same on each run, and a shorter content is a
  // prefix of a longer one.
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Keeps the low eight bits of the state, so one step of the generator gives one byte.
    s[i] = static_cast<char>(x);
  }
  return s;
}

TEST(Hash, EmptyStandardInputGivesTheEmptyDigest) {
  // No name at all means standard input, which is printed under the name "-" after two spaces.
  auto r = hash({});
  EXPECT_EQ(r.out, std::string(kSHA256empty) + "  -\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
}

TEST(Hash, EachAlgorithmMatchesItsTestVector) {
  // The last two rows show that the algorithm name is accepted with surrounding spaces and in
  // upper case.
  struct Case {
    std::string algo;
    std::string digest;
  } cases[] = {{"md5", kMD5abc},       {"sha1", kSHA1abc},       {"sha256", kSHA256abc},
               {"sha512", kSHA512abc}, {" SHA512 ", kSHA512abc}, {"MD5", kMD5abc}};
  for (const auto& c : cases) {
    auto r = hash({"--algo", c.algo}, "abc");
    EXPECT_EQ(r.out, c.digest + "  -\n") << c.algo;
    EXPECT_EQ(r.code, 0) << c.algo;
  }
  // Here "-" names standard input outright, and the result equals that of giving no name.
  auto shortFlag = hash({"-a", "sha1", "-"}, "abc");
  EXPECT_EQ(shortFlag.out, std::string(kSHA1abc) + "  -\n");
}

TEST(Hash, AllPrintsFourLinesInTableOrder) {
  TempDir dir;
  std::string a = dir.Write("a.txt", "abc");
  // With more than one digest per file a bare hex string would be ambiguous, so each line starts
  // with its algorithm and a colon. The order is fixed: md5, sha1, sha256, sha512.
  auto r = hash({"--all", a});
  EXPECT_EQ(r.out, std::string("md5:") + kMD5abc + "  " + a + "\n" + "sha1:" + kSHA1abc + "  " + a + "\n" +
                       "sha256:" + kSHA256abc + "  " + a + "\n" + "sha512:" + kSHA512abc + "  " + a + "\n");
  EXPECT_EQ(r.code, 0);
}

TEST(Hash, JSONHoldsOnlyTheComputedDigests) {
  TempDir dir;
  std::string a = dir.Write("a.txt", "abc");
  // The object has no keys for digests that were not asked for. The size is the count of bytes
  // read, 3 for "abc".
  auto r = hash({"--json", "--algo", "md5", a});
  EXPECT_EQ(r.out, "[\n  {\n    \"name\": \"" + a + "\",\n    \"size\": 3,\n    \"md5\": \"" + kMD5abc +
                       "\"\n  }\n]\n");
  EXPECT_EQ(r.code, 0);

  auto all = hash({"--json", "--all"}, "abc");
  EXPECT_EQ(all.out, std::string("[\n  {\n    \"name\": \"-\",\n    \"size\": 3,\n") + "    \"md5\": \"" +
                         kMD5abc + "\",\n    \"sha1\": \"" + kSHA1abc + "\",\n    \"sha256\": \"" +
                         kSHA256abc + "\",\n    \"sha512\": \"" + kSHA512abc + "\"\n  }\n]\n");
}

TEST(Hash, JSONWithNoReadableInputIsNull) {
  TempDir dir;
  std::string missing = dir / "missing.txt";
  // With no entry to list the output is the word null and not an empty array, while the error text
  // and exit code are those of a plain run.
  auto r = hash({"--json", "--algo", "md5", missing});
  EXPECT_EQ(r.out, "null\n");
  EXPECT_EQ(r.err, "brindle: " + missing + ": no such file or directory\n");
  EXPECT_EQ(r.code, 1);
}

TEST(Hash, UnreadableInputsAreReportedAndTheOthersPrinted) {
  TempDir dir;
  std::string a = dir.Write("a.txt", "abc");
  std::string missing = dir / "missing.txt";
  std::string folder = dir.path();
  // The unreadable names stand before and after the good one, so a run that stopped at the first
  // error would print no digest. Errors keep the order of the arguments, and one failure is enough
  // for exit code 1.
  auto r = hash({missing, a, folder});
  EXPECT_EQ(r.out, std::string(kSHA256abc) + "  " + a + "\n");
  EXPECT_EQ(r.err,
            "brindle: " + missing + ": no such file or directory\nbrindle: " + folder + ": is a directory\n");
  EXPECT_EQ(r.code, 1);
}

TEST(Hash, UsageErrorsComeBeforeAnyReading) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--algo", "sha-256"}, "unknown --algo \"sha-256\" (choose md5, sha1, sha256 or sha512)"},
      {{"--algo", "crc\t32", "--check", ""},
       "unknown --algo \"crc\\t32\" (choose md5, sha1, sha256 or sha512)"},
      {{"--check", ""}, "name the checksum file after --check"},
      {{"--check", "SUMS", "--all"}, "--all cannot be used with --check"},
      {{"--check", "SUMS", "--json"}, "--json cannot be used with --check"},
      {{"-c", "SUMS", "a.txt"}, "--check reads its names from the file; do not name other inputs"},
      {{"--ignore-missing", "a.txt"}, "--ignore-missing only works with --check"},
  };
  // Wrong usage gives exit code 2 and a help hint, as opposed to 1 for files that cannot be read.
  // The "crc\t32" row holds two mistakes, a bad algorithm and an empty checksum name: the
  // algorithm is reported first, with its tab shown as an escape. The test creates neither SUMS
  // nor a.txt, so a run that tried to open them first would not give these messages.
  for (const auto& c : cases) {
    auto r = hash(c.args, "never read");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "brindle: " + c.message + "\nTry: brindle help hash-generator\n");
    EXPECT_EQ(r.code, 2);
  }
}

TEST(Hash, LargeInputsSpanningBlocksMatchOneShotDigests) {
  // 3 MiB and a bit: several full blocks and a short last one, through a file and standard input.
  TempDir dir;
  // That is 3,145,728 + 17 = 3,145,745 bytes: three blocks of 1 MiB and 17 bytes left over.
  std::string data = bigContent((3 << 20) + 17);
  std::string f = dir.Write("big.bin", data);
  auto fromFile = hash({"--all", f});
  auto fromStdin = hash({"--all"}, data);
  ASSERT_EQ(fromFile.code, 0);
  ASSERT_EQ(fromStdin.code, 0);
  // Relies on the text ending in a line feed, as the command's output does; nl + 1 then lands on
  // the start of the next line or on the end of the text.
  auto lines = [](const std::string& s) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < s.size()) {
      size_t nl = s.find('\n', p);
      out.push_back(s.substr(p, nl - p));
      p = nl + 1;
    }
    return out;
  };
  auto a = lines(fromFile.out), b = lines(fromStdin.out);
  // The loop below indexes four entries in both lists, so the sizes have to be settled first.
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(b.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // The two runs differ just in the name at the end of the line, the path against "-". Cutting
    // f.size() characters from one and a single character from the other leaves the prefix, the
    // digest and the two spaces; for md5 that is 4 + 32 + 2 = 38 characters.
    EXPECT_EQ(a[i].substr(0, a[i].size() - f.size()), b[i].substr(0, b[i].size() - 1));
  }

  // Calls the reader without the command around it, to see that the size it reports covers the
  // whole input and not just the last block.
  cli::StringSource src(data);
  auto res = HashReader(src, {FindAlgo("sha256")});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->size, static_cast<int64_t>(data.size()));
}

TEST(Hash, OutputEqualsCoreutils) {
  struct Tool {
    const char* algo;
    const char* tool;
  } tools[] = {{"md5", "md5sum"}, {"sha1", "sha1sum"}, {"sha256", "sha256sum"}, {"sha512", "sha512sum"}};
  TempDir dir;
  // Covers no bytes, one byte, a name with two spaces in a row like the separator itself, and one
  // byte more than 1 MiB.
  std::vector<std::string> files = {dir.Write("empty", ""), dir.Write("one", "x"),
                                    dir.Write("name with  spaces.txt", "hello\n"),
                                    dir.Write("big.bin", bigContent((1 << 20) + 1))};
  std::string quoted;
  for (const auto& f : files) quoted += " '" + f + "'";
  for (const auto& t : tools) {
    // GTEST_SKIP returns from the test, so a missing tool also ends the comparison for the tools
    // after it in the table.
    if (!testing::HaveTool(t.tool)) GTEST_SKIP() << t.tool << " not installed";
    int code = -1;
    std::string want = testing::Shell(std::string(t.tool) + quoted, &code);
    ASSERT_EQ(code, 0);
    // The files go in the same order as on the tool's command line, because the two outputs are
    // compared as whole strings.
    auto r = hash({"--algo", t.algo, files[0], files[1], files[2], files[3]});
    EXPECT_EQ(r.out, want) << t.tool;
    EXPECT_EQ(r.code, 0);
  }
}

TEST(Hash, ChecksCoreutilsFilesInBothLayoutsAndCoreutilsChecksOurs) {
  if (!testing::HaveTool("sha256sum") || !testing::HaveTool("md5sum")) GTEST_SKIP() << "coreutils missing";
  TempDir dir;
  dir.Write("a.txt", "alpha\n");
  dir.Write("b c.txt", "beta");
  dir.Write("sub/d.bin", bigContent(5000));
  int code = -1;
  // Writes four lists: the plain layout, the tagged layout "SHA256 (name) = digest", an MD5 list
  // whose -b puts a star before the name, and a tagged SHA-512 list. The cd keeps the names in
  // them relative.
  testing::Shell("cd '" + dir.path() +
                     "' && sha256sum a.txt 'b c.txt' sub/d.bin > GNU && "
                     "sha256sum --tag a.txt 'b c.txt' sub/d.bin > BSD && md5sum -b a.txt > MD5 && "
                     "sha512sum --tag a.txt > BSD512",
                 &code);
  ASSERT_EQ(code, 0);
  // The lists hold relative names, which --check looks up from the working folder.
  InDir in(dir.path());
  for (const char* sums : {"GNU", "BSD"}) {
    auto r = hash({"--check", sums});
    EXPECT_EQ(r.out, "a.txt: OK\nb c.txt: OK\nsub/d.bin: OK\n") << sums;
    EXPECT_EQ(r.err, "") << sums;
    EXPECT_EQ(r.code, 0) << sums;
  }
  // No --algo is given here, so the algorithm has to follow from the line itself.
  for (const char* sums : {"MD5", "BSD512"}) {
    auto r = hash({"-c", sums});
    EXPECT_EQ(r.out, "a.txt: OK\n") << sums;
    EXPECT_EQ(r.code, 0) << sums;
  }

  // Our plain output is a checksum file sha256sum accepts, and we accept it too.
  auto ours = hash({"a.txt", "b c.txt", "sub/d.bin"});
  testing::WriteBytes(dir / "OURS", ours.out);
  std::string verdict = testing::Shell("cd '" + dir.path() + "' && sha256sum -c OURS 2>&1", &code);
  EXPECT_EQ(code, 0) << verdict;
  EXPECT_EQ(hash({"--check", "OURS"}).code, 0);
}

// Wraps a name in single quotes, inside which the shell treats no character but the quote as
// special. A quote closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Names that need escaping and names that do not, each compared with sha256sum both ways: the
// lines we write equal its lines byte for byte, it verifies ours, and we verify its.
TEST(Hash, AwkwardNamesRoundTripWithCoreutils) {
  if (!testing::HaveTool("sha256sum")) GTEST_SKIP() << "sha256sum not installed";
  const std::vector<std::string> names = {
      "plain.txt",      "with  two spaces.txt", "trailing space ",
      "line\nfeed",     "back\\slash",          "carriage\rreturn",
      "\\n not a feed", "mixed\\\nboth\\",      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt",
      "*star",          "(paren) = x",
  };
  TempDir dir;
  // The contents differ by index, so a digest printed or checked under the wrong name would not
  // match.
  for (size_t i = 0; i < names.size(); ++i) dir.Write(names[i], "content " + std::to_string(i));
  InDir in(dir.path());
  for (const std::string& name : names) {
    int code = -1;
    // The "--" ends the options, so whatever follows is read as a file name. The name is relative
    // and resolves because the process now stands in the temporary folder.
    std::string want = testing::Shell("sha256sum -- " + shellQuote(name), &code);
    ASSERT_EQ(code, 0) << name;
    auto ours = hash({name});
    EXPECT_EQ(ours.out, want) << name;
    EXPECT_EQ(ours.code, 0) << name;
  }

  std::vector<std::string> args = names;
  auto ours = hash(args);
  ASSERT_EQ(ours.code, 0);
  // Several names hold a line feed. Were one written as it is, its entry would spread over two
  // lines and the count would exceed the number of names.
  EXPECT_EQ(testing::SplitLines(ours.out).size(), names.size()) << "one line per name";
  testing::WriteBytes(dir / "OURS", ours.out);
  int code = -1;
  std::string verdict = testing::Shell("sha256sum -c OURS 2>&1", &code);
  EXPECT_EQ(code, 0) << verdict;

  std::string quoted;
  for (const auto& n : names) quoted += " " + shellQuote(n);
  testing::Shell("sha256sum --" + quoted + " > GNU && sha256sum --tag --" + quoted + " > BSD", &code);
  ASSERT_EQ(code, 0);
  // Plain and tagged lists from the tool, then our own, must all verify with the same verdict
  // lines.
  for (const char* sums : {"GNU", "BSD", "OURS"}) {
    auto r = hash({"--check", sums});
    EXPECT_EQ(r.err, "") << sums;
    EXPECT_EQ(r.code, 0) << sums;
    auto lines = testing::SplitLines(r.out);
    ASSERT_EQ(lines.size(), names.size()) << sums << "\n" << r.out;
    for (size_t i = 0; i < names.size(); ++i) {
      // The verdict shows an escaped name with a leading backslash, so it stays on one line: a
      // line feed between "line" and "feed" appears as \line\nfeed. Names that need no escaping
      // are shown as they are.
      std::string shown = NeedsEscape(names[i]) ? "\\" + EscapeName(names[i]) : names[i];
      EXPECT_EQ(lines[i], shown + ": OK") << sums;
    }
  }
}

TEST(Hash, AllOutputChecksAndCatchesAChange) {
  SKIP_WITHOUT_POSIX("a line feed in a file name, which Windows does not allow");
  TempDir dir;
  dir.Write("a.txt", "abc");
  dir.Write("new\nline", "abc");
  InDir in(dir.path());
  auto all = hash({"--all", "a.txt", "new\nline"});
  ASSERT_EQ(all.code, 0);
  EXPECT_EQ(testing::SplitLines(all.out)[0], "md5:" + std::string(kMD5abc) + "  a.txt");
  // Index 4 is the first line of the second file, after the four for a.txt. The backslash that
  // marks an escaped name stands at the very start, before the algorithm prefix.
  EXPECT_EQ(testing::SplitLines(all.out)[4], "\\md5:" + std::string(kMD5abc) + "  new\\nline");
  testing::WriteBytes(dir / "ALL", all.out);
  auto ok = hash({"--check", "ALL"});
  EXPECT_EQ(ok.out,
            "a.txt: OK\na.txt: OK\na.txt: OK\na.txt: OK\n"
            "\\new\\nline: OK\n\\new\\nline: OK\n\\new\\nline: OK\n\\new\\nline: OK\n");
  EXPECT_EQ(ok.err, "");
  EXPECT_EQ(ok.code, 0);
  // --algo picks the lines of that algorithm; the others are improperly formatted.
  auto md5 = hash({"--check", "ALL", "--algo", "md5"});
  // Two files times four algorithms make 8 lines; 2 are md5, and the other 6 are counted as
  // improper. That count alone leaves the exit code at 0.
  EXPECT_EQ(md5.out, "a.txt: OK\n\\new\\nline: OK\n");
  EXPECT_EQ(md5.err, "brindle: 6 lines are improperly formatted\n");
  EXPECT_EQ(md5.code, 0);

  // The file with the line feed in its name is left alone, so just the four lines for a.txt fail.
  dir.Write("a.txt", "abd");
  auto bad = hash({"--check", "ALL"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "brindle: WARNING: 4 computed checksums did NOT match\n");
}

TEST(HashCheck, ReportsEachLineAndTheCounts) {
  TempDir dir;
  std::string a = dir.Write("a.txt", "abc");
  std::string b = dir.Write("b.txt", "abd");
  std::string missing = dir / "gone.txt";
  std::string upper = kSHA256abc;
  // Upper-case digests must be accepted as equal to the lower-case ones the command computes.
  for (char& c : upper) c = static_cast<char>(toupper(c));
  std::string sums = dir.Write("SUMS", "\xEF\xBB\xBF" + upper + "  " + a + "\r\n" +  // BOM, CR LF
                                           "\n   \t\n" +                             // blank: not counted
                                           kSHA256abc + " *" + b + "\n" +        // binary marker, mismatch
                                           kSHA256abc + "  " + missing + "\n" +  // unreadable
                                           kSHA256abc + " " + a + "\n" +         // one space: improper
                                           "not a checksum line\n");
  // Improper are the line with one space and the last one, which makes 2; the blank lines add
  // nothing. The mismatch and the unreadable file are counted apart, and either would make the
  // exit code 1.
  auto r = hash({"--check", sums});
  EXPECT_EQ(r.out, a + ": OK\n" + b + ": FAILED\n" + missing + ": FAILED open or read\n");
  EXPECT_EQ(r.err,
            "brindle: 2 lines are improperly formatted\n"
            "brindle: WARNING: 1 computed checksum did NOT match\n"
            "brindle: WARNING: 1 listed file could not be read\n");
  EXPECT_EQ(r.code, 1);
}

// Waits until thread tid sits in an open call (a writer waiting for a pipe's reader), so that a
// reader opened after this would wake it. Linux only; elsewhere a short sleep stands in.
long currentTid() {
#ifdef SYS_gettid
  return static_cast<long>(syscall(SYS_gettid));
#else
  return 1;
#endif
}

void waitUntilInOpen(std::atomic<long>& tid) {
  while (tid == 0) usleep(1000);
#ifdef SYS_openat
  std::string file = "/proc/self/task/" + std::to_string(tid.load()) + "/syscall";
  for (int i = 0; i < 5000; i++) {
    std::string text = testing::ReadBytes(file);
    if (text.rfind(std::to_string(SYS_openat) + " ", 0) == 0) return;
    usleep(1000);
  }
#else
  usleep(100'000);
#endif
}

// A checksum file is data from anywhere: the names in it that lead to a pipe or a device (also
// through a link) are refused without being opened. A writer blocked on the pipe would be woken by
// any reader, even one that closed at once; it stays blocked through the whole check.
TEST(HashCheck, PipesAndDevicesAreNeverOpened) {
  SKIP_WITHOUT_POSIX("named pipes and device files");
  TempDir dir;
  std::string a = dir.Write("a.txt", "abc");
  std::string fifo = dir / "fifo", link = dir / "link", dev = dir / "zero";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
  const bool madeDevice = mknod(dev.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;  // /dev/zero's numbers
  std::atomic<bool> writerOpened{false};
  std::atomic<long> writerTid{0};
  std::thread writer([&] {
    writerTid = currentTid();
    int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // returns only once some reader opens it
    writerOpened = fd >= 0;
    if (fd >= 0) close(fd);
  });
  waitUntilInOpen(writerTid);
  std::vector<std::string> listed = {a, fifo, link, "/dev/zero"};
  if (madeDevice) listed.push_back(dev);
  std::string sums;
  for (const auto& name : listed) sums += std::string(kSHA256abc) + "  " + name + "\n";
  auto r = hash({"--check", dir.Write("SUMS", sums)});
  std::string want = a + ": OK\n";
  for (size_t i = 1; i < listed.size(); ++i) want += listed[i] + ": FAILED open or read\n";
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.code, 1);
  // Give a woken writer time to show, then let it go.
  usleep(100'000);
  EXPECT_FALSE(writerOpened) << "the check opened the pipe";
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (reader >= 0) close(reader);
}

// Puts a pipe in place of the file right after the check has looked at it.
class SwapAfterLook : public cli::PlainFileSystem {
 public:
  SwapAfterLook(std::string target, std::string fifo) : target_(std::move(target)), fifo_(std::move(fifo)) {}
  int Stat(const std::string& path, struct stat* st, bool follow) override {
    int r = PlainFileSystem::Stat(path, st, follow);
    if (path == target_ && !swapped_) {
      swapped_ = true;
      EXPECT_EQ(rename(fifo_.c_str(), target_.c_str()), 0);
    }
    return r;
  }

 private:
  std::string target_, fifo_;
  bool swapped_ = false;
};

TEST(HashCheck, APipeSwappedInAfterTheLookIsNeverOpened) {
  SKIP_WITHOUT_POSIX("named pipes");
  TempDir dir;
  std::string a = dir.Write("a.txt", "abc"), fifo = dir / "fifo", kept = dir / "fifo-kept";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(link(fifo.c_str(), kept.c_str()), 0);  // the writer's name for it, which stays
  std::atomic<bool> writerOpened{false};
  std::atomic<long> writerTid{0};
  std::thread writer([&] {
    writerTid = currentTid();
    int fd = open(kept.c_str(), O_WRONLY | O_CLOEXEC);
    writerOpened = fd >= 0;
    if (fd >= 0) close(fd);
  });
  waitUntilInOpen(writerTid);
  std::string sums = dir.Write("SUMS", std::string(kSHA256abc) + "  " + a + "\n");
  cli::Captured r;
  {
    SwapAfterLook files(a, fifo);
    r = testing::Run(kHashGenerator, {"--check", sums}, "", &files);
  }
  EXPECT_EQ(r.out, a + ": FAILED open or read\n");
  EXPECT_EQ(r.code, 1);
  usleep(100'000);
  EXPECT_FALSE(writerOpened) << "the check opened the pipe put in the file's place";
  int reader = open(a.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // the pipe, now under a's name
  writer.join();
  if (reader >= 0) close(reader);
}

TEST(HashCheck, PluralCountsAndDirectoriesAsUnreadable) {
  TempDir dir;
  std::string a = dir.Write("a.txt", "abc");
  // Replacing the first digit keeps the digest well formed but wrong, so the line counts as a
  // mismatch and not as improper. The list mixes MD5 and SHA-1: 32 digits select the one and 40
  // the other, line by line.
  std::string sums = dir.Write("SUMS", std::string(kMD5abc).replace(0, 1, "0") + "  " + a + "\n" + kSHA1abc +
                                           "  " + a + "x\n" + kSHA1abc + "  " + dir.path() + "\n" +
                                           std::string(kSHA1abc).replace(0, 1, "b") + "  " + a + "\n");
  // The name with an "x" added does not exist and the last unreadable entry is a folder; both get
  // the same verdict.
  auto r = hash({"--check", sums});
  EXPECT_EQ(r.out, a + ": FAILED\n" + a + "x: FAILED open or read\n" + dir.path() +
                       ": FAILED open or read\n" + a + ": FAILED\n");
  EXPECT_EQ(r.err,
            "brindle: WARNING: 2 computed checksums did NOT match\n"
            "brindle: WARNING: 2 listed files could not be read\n");
  EXPECT_EQ(r.code, 1);
}

TEST(HashCheck, GarbageLinesAloneDoNotFailTheRun) {
  TempDir dir;
  std::string a = dir.Write("a.txt", "abc");
  std::string sums =
      dir.Write("SUMS", "garbage one\n" + std::string(kSHA256abc) + "  " + a + "\ngarbage two");
  // One line verified is enough for exit code 0. The last garbage line has no line feed at its end
  // and is still counted.
  auto r = hash({"--check", sums});
  EXPECT_EQ(r.out, a + ": OK\n");
  EXPECT_EQ(r.err, "brindle: 2 lines are improperly formatted\n");
  EXPECT_EQ(r.code, 0);
}

TEST(HashCheck, BSDNamesWithParenthesesAndTagsThatOnlyMarkTheLayout) {
  TempDir dir;
  std::string odd = dir.Write("my file (1).txt", "abc");
  // A 32-digit digest after SHA256 is verified as MD5.
  std::string sums = dir.Write(
      "SUMS", "SHA256 (" + odd + ") = " + kSHA256abc + "\nSHA256 (" + odd + ") = " + kMD5abc + "\n");
  // The name itself contains parentheses, so the first ")" cannot be taken as the end of the name.
  auto r = hash({"--check", sums});
  EXPECT_EQ(r.out, odd + ": OK\n" + odd + ": OK\n");
  EXPECT_EQ(r.code, 0);
}

TEST(HashCheck, AlgoFixesTheDigestLength) {
  TempDir dir;
  std::string a = dir.Write("a.txt", "abc");
  std::string sums =
      dir.Write("SUMS", std::string(kSHA256abc) + "  " + a + "\n" + kSHA256abc + "  " + a + "\n");
  // An MD5 digest has 32 digits and these have 64, so with the algorithm fixed no line qualifies.
  // A list without one proper line is a failure, unlike improper lines beside a good one.
  auto r = hash({"--check", sums, "--algo", "md5"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "brindle: 2 lines are improperly formatted\n"
            "brindle: no properly formatted checksum lines found\n");
  EXPECT_EQ(r.code, 1);

  auto ok = hash({"--check", sums, "--algo", "sha256"});
  EXPECT_EQ(ok.out, a + ": OK\n" + a + ": OK\n");
  EXPECT_EQ(ok.code, 0);
}

TEST(HashCheck, IgnoreMissing) {
  TempDir dir;
  std::string a = dir.Write("a.txt", "abc");
  std::string allGone = dir.Write(
      "GONE", std::string(kSHA256abc) + "  " + dir / "x" + "\n" + kSHA256abc + "  " + dir / "y" + "\n");
  // The missing files pass in silence, yet the run fails: a check that verified nothing must not
  // look like a success.
  auto none = hash({"--check", allGone, "--ignore-missing"});
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "brindle: no file was verified\n");
  EXPECT_EQ(none.code, 1);

  std::string some =
      dir.Write("SOME", std::string(kSHA256abc) + "  " + dir / "x" + "\n" + kSHA256abc + "  " + a + "\n");
  // One verified file suffices, and the skipped one leaves no trace in the output or the error
  // text.
  auto one = hash({"--check", some, "--ignore-missing"});
  EXPECT_EQ(one.out, a + ": OK\n");
  EXPECT_EQ(one.err, "");
  EXPECT_EQ(one.code, 0);

  // Without the switch a missing file is an unreadable one.
  auto strict = hash({"--check", some});
  EXPECT_EQ(strict.out, dir / "x" + ": FAILED open or read\n" + a + ": OK\n");
  EXPECT_EQ(strict.err, "brindle: WARNING: 1 listed file could not be read\n");
  EXPECT_EQ(strict.code, 1);
}

TEST(HashCheck, NamesAreRelativeToTheWorkingFolderAndDashIsStandardInput) {
  TempDir dir;
  dir.Write("sub/a.txt", "abc");
  std::string sums = dir.Write("sub/SUMS", std::string(kSHA256abc) + "  sub/a.txt\n" + kMD5abc + "  -\n");
  InDir in(dir.path());
  // The list lies in sub, but its name sub/a.txt is looked up from the working folder; taken from
  // the list's own folder it would become sub/sub/a.txt. The "-" entry takes its bytes from the
  // standard input given here, checked as MD5 because of its 32 digits.
  auto r = hash({"--check", "sub/SUMS"}, "abc");
  EXPECT_EQ(r.out, "sub/a.txt: OK\n-: OK\n");
  EXPECT_EQ(r.code, 0);
}

TEST(HashCheck, EmptyOrMissingChecksumFile) {
  TempDir dir;
  std::string empty = dir.Write("EMPTY", "\n\n");
  // Blank lines are not reported as improper, so the lack of proper lines is the sole message.
  auto r = hash({"--check", empty});
  EXPECT_EQ(r.err, "brindle: no properly formatted checksum lines found\n");
  EXPECT_EQ(r.code, 1);

  std::string missing = dir / "NOPE";
  // A list that cannot be opened gives just the file error, without the message about missing
  // checksum lines.
  auto m = hash({"--check", missing});
  EXPECT_EQ(m.out, "");
  EXPECT_EQ(m.err, "brindle: " + missing + ": no such file or directory\n");
  EXPECT_EQ(m.code, 1);
}

}  // namespace
}  // namespace brindle::data
