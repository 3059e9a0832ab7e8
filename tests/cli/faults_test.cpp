// End-to-end runs of the real binary under faults: lost output, full disks, signals mid-write,
// the umask, allocation failures and wrong -o values.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/image_fixtures.h"
#include "support/posix_only.h"
#include "support/testutil.h"

extern char** environ;

namespace brindle {
namespace {

using testing::TempDir;

struct Ran {
  int code = -1;
  std::string out, err;
};

// Runs the binary through the shell with setup (like "umask 077") before it and redirections
// after it; standard error is collected, and standard output too unless redirect takes it.
Ran sh(const std::string& setup, const std::string& args, const std::string& redirect = "") {
  TempDir io;
  std::string cmd = "cd " + io.path() + " 2>/dev/null; " + setup + (setup.empty() ? "" : "; ") + "'" +
                    BRINDLE_BINARY + "' " + args + " </dev/null 2>'" + io / "err" + "'";
  cmd += redirect.empty() ? " >'" + io / "out" + "'" : " " + redirect;
  int status = std::system(cmd.c_str());
  Ran r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = testing::ReadBytes(io / "err");
  if (redirect.empty()) r.out = testing::ReadBytes(io / "out");
  return r;
}

std::vector<std::string> temporaries(const std::string& folder) {
  std::vector<std::string> found;
  DIR* d = opendir(folder.c_str());
  if (!d) return found;
  while (struct dirent* e = readdir(d)) {
    if (std::string(e->d_name).rfind(".brindle-", 0) == 0) found.push_back(e->d_name);
  }
  closedir(d);
  return found;
}

TEST(Faults, HelpAndVersionReportLostOutput) {
  SKIP_WITHOUT_POSIX(
      "a POSIX shell for closed and full descriptors, memory limits, umask, mounts and signals");
  const std::vector<std::string> calls = {
      "", "--version", "help", "help compress", "compress --help", "mcp --help"};
  const std::vector<std::pair<std::string, std::string>> sinks = {
      {">/dev/full", "standard output: no space left on device"},
      {">&-", "standard output: bad file descriptor"}};
  for (const auto& call : calls) {
    for (const auto& [redirect, why] : sinks) {
      Ran r = sh("", call, redirect);
      EXPECT_EQ(r.code, 1) << call << " " << redirect;
      EXPECT_EQ(r.err, "brindle: " + why + "\n") << call << " " << redirect;
    }
    Ran fine = sh("", call);
    EXPECT_EQ(fine.code, 0) << call;
    EXPECT_FALSE(fine.out.empty()) << call;
  }
}

// An allocation that fails anywhere in a run is a clear failure, not an abort.
TEST(Faults, RunningOutOfMemoryIsReported) {
  SKIP_WITHOUT_POSIX(
      "a POSIX shell for closed and full descriptors, memory limits, umask, mounts and signals");
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit set here";
#endif
  TempDir dir;
  std::string row;
  while (row.size() < (24u << 20)) row += "a,";
  const std::string csv = dir.Write("wide.csv", row + "\n" + row + "\n");
  Ran r = sh("ulimit -v 90000", "csv-to-json '" + csv + "'", ">/dev/null");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: out of memory\n");
}

TEST(Faults, WrongOutputForSeveralInputsIsOneUsageError) {
  SKIP_WITHOUT_POSIX(
      "a POSIX shell for closed and full descriptors, memory limits, umask, mounts and signals");
  TempDir dir;
  const std::string a = dir.Write("a.jpg", images::fixtures::Jpeg(images::fixtures::Noise(96, 64), 100));
  const std::string b = dir.Write("b.jpg", images::fixtures::Jpeg(images::fixtures::Noise(64, 96, 7), 100));
  for (const char* command : {"compress", "convert --to png"}) {
    Ran r = sh("", std::string(command) + " '" + a + "' '" + b + "' -o '" + dir / "notdir" + "'");
    EXPECT_EQ(r.code, 2) << command;
    EXPECT_EQ(r.err.rfind("brindle: with several inputs, -o must be a folder (" + dir / "notdir" +
                              " is not one)\nTry: ",
                          0),
              0u)
        << command << ": " << r.err;
    EXPECT_EQ(r.err.find("brindle:", 1), std::string::npos) << command << ": " << r.err;
  }
}

TEST(Faults, WrittenFilesFollowTheUmask) {
  SKIP_WITHOUT_POSIX(
      "a POSIX shell for closed and full descriptors, memory limits, umask, mounts and signals");
  TempDir dir;
  const std::string in = dir.Write("secret.txt", std::string(5000, 's'));
  const std::pair<const char*, mode_t> cases[] = {{"077", 0600}, {"022", 0644}, {"027", 0640}, {"0", 0644}};
  for (const auto& [mask, mode] : cases) {
    const std::string out = dir / (std::string("enc-") + mask);
    Ran r = sh(std::string("umask ") + mask, "b64 '" + in + "' -o '" + out + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    Ran s = sh(std::string("umask ") + mask,
               "split '" + in + "' --size 2KB -o '" + dir / (std::string("parts-") + mask) + "/'");
    ASSERT_EQ(s.code, 0) << s.err;
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode) << mask;
    ASSERT_EQ(stat((dir / (std::string("parts-") + mask) + "/secret.txt.003").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode) << mask;
  }
}

TEST(Faults, ReplacingAnOutputStillWorks) {
  SKIP_WITHOUT_POSIX(
      "a POSIX shell for closed and full descriptors, memory limits, umask, mounts and signals");
  TempDir dir;
  const std::string in = dir.Write("in.txt", "hello");
  const std::string out = dir.Write("out.b64", "old contents");
  EXPECT_EQ(sh("", "b64 '" + in + "' -o '" + out + "'").code, 1);
  EXPECT_EQ(testing::ReadBytes(out), "old contents");
  Ran r = sh("", "b64 '" + in + "' -o '" + out + "' --force");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(testing::ReadBytes(out), "aGVsbG8=\n");
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

// A small file system of its own, so that the disk really fills up.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& path) : path_(path) {
    mkdir(path.c_str(), 0755);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount(path_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST(Faults, AFullDiskIsReportedAgainstTheOutput) {
  SKIP_WITHOUT_POSIX(
      "a POSIX shell for closed and full descriptors, memory limits, umask, mounts and signals");
  TempDir dir;
  SmallDisk disk(dir / "small");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::string bytes;
  for (int i = 0; bytes.size() < 300000; i++) bytes += std::to_string(i * 7919) + ",";
  const std::string in = dir.Write("big.txt", bytes);
  const std::string out = dir / "small/big.b64";
  Ran b64 = sh("", "b64 '" + in + "' -o '" + out + "'");
  EXPECT_EQ(b64.code, 1);
  EXPECT_EQ(b64.err, "brindle: " + out + ": no space left on device\n");
  // Join: the parts are fine, the disk of the output is not.
  Ran split = sh("", "split '" + in + "' --size 100KB");
  ASSERT_EQ(split.code, 0) << split.err;
  Ran join = sh("", "split --join '" + in + ".001' -o '" + dir / "small/joined.txt" + "'");
  EXPECT_EQ(join.code, 1);
  EXPECT_EQ(join.err, "brindle: " + dir / "small/joined.txt" + ": no space left on device\n");
  // Split into the small disk: the part that does not fit is named.
  Ran parts = sh("", "split '" + in + "' --size 50KB -o '" + dir / "small/parts/" + "'");
  EXPECT_EQ(parts.code, 1);
  EXPECT_EQ(parts.err.rfind("brindle: " + dir / "small/parts/big.txt.00", 0), 0u) << parts.err;
  EXPECT_NE(parts.err.find(": no space left on device\n"), std::string::npos) << parts.err;
  EXPECT_TRUE(temporaries(dir / "small").empty());
  EXPECT_TRUE(temporaries(dir / "small/parts").empty());
}

// SIGINT or SIGTERM while a file is being written: the temporary file goes, and the process
// still ends by that signal.
TEST(Faults, ASignalMidWriteRemovesTheTemporaryFile) {
  SKIP_WITHOUT_POSIX(
      "a POSIX shell for closed and full descriptors, memory limits, umask, mounts and signals");
  for (int sig : {SIGTERM, SIGINT}) {
    TempDir dir;
    // Larger than the writer's buffer, so the temporary file has bytes on disk while it waits.
    dir.Write("data.bin.001", std::string(3 << 19, 'x'));
    const std::string fifo = dir / "data.bin.002";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing: the join blocks reading the second part, its output half written.
    int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "yyyy", 4), 4);
    const std::string outDir = dir / "out";
    ASSERT_EQ(mkdir(outDir.c_str(), 0755), 0);
    std::string first = dir / "data.bin.001", target = outDir + "/data.bin";
    std::vector<std::string> args = {BRINDLE_BINARY, "split", "--join", first, "-o", target};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child starts with both signals at their default action, as from a shell.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, BRINDLE_BINARY, nullptr, &attr, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attr);
    // Wait until the temporary file holds bytes of the first part: it is registered by then.
    bool ready = false;
    for (int i = 0; i < 6000 && !ready; i++) {
      for (const std::string& t : temporaries(outDir)) {
        struct stat st;
        if (stat((outDir + "/" + t).c_str(), &st) == 0 && st.st_size >= (1 << 20)) ready = true;
      }
      if (!ready) usleep(10000);
    }
    EXPECT_TRUE(ready);
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(writer);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), sig);
    }
    EXPECT_TRUE(temporaries(outDir).empty());
    EXPECT_FALSE(testing::FileExists(target));
  }
}

}  // namespace
}  // namespace brindle
