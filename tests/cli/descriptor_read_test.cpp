#include "cli/descriptor_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cli/fd.h"
#include "content/commands.h"
#include "data/commands.h"
#include "images/commands.h"
#include "images/image_fixtures.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::cli {
namespace {

using testing::TempDir;

// A named pipe with no writer opens at once where a file is expected, and what is opened reads
// as a blocking descriptor, as a regular file does.
TEST(DescriptorRead, AFileIsExpectedWithoutWaitingOnAPipe) {
  SKIP_WITHOUT_POSIX("named pipes");
  TempDir dir;
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string file = dir.Write("file", "bytes");
  for (const std::string& path : {fifo, file}) {
    Fd fd(OpenExpectingFile(testing::PlainFiles(), path));
    ASSERT_GE(fd.get(), 0) << path;
    const int flags = fcntl(fd.get(), F_GETFL);
    ASSERT_GE(flags, 0);
    EXPECT_EQ(flags & O_NONBLOCK, 0) << path;
  }
  EXPECT_LT(OpenExpectingFile(testing::PlainFiles(), dir / "missing"), 0);
  EXPECT_EQ(errno, ENOENT);
}

// Short reads go on until the count is reached or the input ends: a pipe written a byte at a
// time, then a file read from an offset past which fewer bytes are left.
TEST(DescriptorRead, FullReadsGatherShortReads) {
  SKIP_WITHOUT_POSIX("pipes");
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  Fd reader(ends[0]);
  std::thread writer([w = ends[1]] {
    for (char c : std::string("abcdefgh")) (void)!write(w, &c, 1);
    close(w);
  });
  char buf[16] = {};
  EXPECT_EQ(ReadFull(reader.get(), buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "abcde");
  EXPECT_EQ(ReadFull(reader.get(), buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "fgh");
  EXPECT_EQ(ReadFull(reader.get(), buf, sizeof buf), 0);
  writer.join();

  TempDir dir;
  Fd file(testing::PlainFiles().Open(dir.Write("ten", "0123456789"), 0));
  ASSERT_GE(file.get(), 0);
  EXPECT_EQ(ReadFullAt(file.get(), buf, 8, 6), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(ReadSome(-1, buf, 1), -1);
  EXPECT_EQ(errno, EBADF);
}

// Records every path opened or looked at, and passes the calls on.
class RecordingFileSystem : public PlainFileSystem {
 public:
  int Open(const std::string& path, int flags) override {
    note(path);
    return PlainFileSystem::Open(path, flags);
  }
  int Stat(const std::string& path, struct stat* st, bool follow) override {
    note(path);
    return PlainFileSystem::Stat(path, st, follow);
  }
  std::set<std::string> seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  void note(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    seen_.insert(path);
  }
  std::mutex mu_;
  std::set<std::string> seen_;
};

// The file system a run is handed is the one its command, its walker and its picture workers
// reach files through.
TEST(DescriptorRead, ARunReachesFilesThroughTheFileSystemItIsHanded) {
  TempDir dir;
  const std::string text = dir.Write("a.txt", "abc");
  dir.Write("tree/b.txt", "b");
  const std::string picture = dir.Write("p.png", images::fixtures::Png(images::fixtures::Gradient(8, 8)));
  RecordingFileSystem files;
  EXPECT_EQ(testing::Run(data::kHashGenerator, {text}, "", &files).code, 0);
  EXPECT_EQ(testing::Run(content::kFileTypeChecker, {"-r", dir / "tree"}, "", &files).code, 0);
  auto resized = testing::Run(images::kResizeImage, {picture, "--width", "4", "--jobs", "2"}, "", &files);
  EXPECT_EQ(resized.code, 0) << resized.err;
  const std::set<std::string> seen = files.seen();
  for (const std::string& p : {text, dir / "tree", dir / "tree/b.txt", picture}) {
    EXPECT_EQ(seen.count(p), 1u) << p;
  }
}

}  // namespace
}  // namespace brindle::cli
