/*
 * Checks the ZIP directory reader against archives built in memory by WriteZip, archives from the
 * real zip program and raw files. readAll does the reader's two steps in order: ReadZipDirectory
 * yields the entries, then ReadZipEntryStart fetches the first bytes of each. A damaged directory
 * therefore gives one error and no names, while a bad entry gives an error in its own place. The
 * damage tests start from a good archive and overwrite fields at fixed offsets, so a case differs
 * from a valid file in one spot.
 */
#include "content/zip_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "content/zip_writer.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::content {
namespace {

using testing::TempDir;
using testing::WriteZip;
using testing::ZipOptions;

std::vector<std::string> names(const std::vector<ZipEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// The names and the first `max` bytes of every entry, or the reader's error text.
struct Read {
  std::vector<std::string> names;
  // Runs parallel to names. An entry that could not be read holds "error: " and the message in
  // place of its bytes.
  std::vector<std::string> starts;
  // Empty when the directory was read; otherwise both lists are empty.
  std::string error;
};
// A failure in one entry does not stop the loop, so the entries after it are still tried.
Read readAll(const std::string& zip, size_t max = 128) {
  StringReaderAt file(zip);
  Read r;
  auto entries = ReadZipDirectory(file, static_cast<int64_t>(zip.size()));
  if (!entries) {
    r.error = entries.error().message();
    return r;
  }
  r.names = names(*entries);
  for (const auto& e : *entries) {
    auto start = ReadZipEntryStart(file, static_cast<int64_t>(zip.size()), e, max);
    r.starts.push_back(start ? *start : "error: " + start.error().message());
  }
  return r;
}

TEST(ZipDirectory, ReadsTheLayoutsArchiversWrite) {
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"mimetype", "application/epub+zip"}, {"OEBPS/chapter one.xhtml", "<html/>"}, {"empty", ""}};
  struct Case {
    const char* what;
    ZipOptions options;
  };
  ZipOptions stored, described, zip64, commented, all;
  stored.store = true;
  described.dataDescriptor = true;
  zip64.zip64 = true;
  // A search from the end of the file meets this false signature before the true record, and must
  // not settle for it.
  commented.comment = "PK\x05\x06 a comment that looks like an end record";
  // With a data descriptor the local header has zero sizes, and with ZIP64 the 32-bit fields hold
  // just a marker, so together they force the reader to take sizes from the ZIP64 data in the
  // directory.
  all.dataDescriptor = all.zip64 = true;
  all.comment = "c";
  for (const Case& c : std::vector<Case>{{"deflated", {}},
                                         {"stored", stored},
                                         {"data descriptor", described},
                                         {"zip64", zip64},
                                         {"comment", commented},
                                         {"everything", all}}) {
    Read r = readAll(WriteZip(entries, c.options));
    EXPECT_EQ(r.error, "") << c.what;
    EXPECT_EQ(r.names, (std::vector<std::string>{"mimetype", "OEBPS/chapter one.xhtml", "empty"})) << c.what;
    EXPECT_EQ(r.starts, (std::vector<std::string>{"application/epub+zip", "<html/>", ""})) << c.what;
  }
}

// Both ways of storing must stop at the limit: a stored entry would otherwise hand over the full
// 1048576 bytes, and a deflated one would unpack to as many.
TEST(ZipDirectory, ReadsOnlyTheStartOfABigEntry) {
  // A megabyte of one letter deflates to about a kilobyte; only `max` bytes come out.
  std::string big(1 << 20, 'a');
  for (bool store : {false, true}) {
    ZipOptions o;
    o.store = store;
    Read r = readAll(WriteZip({{"mimetype", big}}, o), 128);
    ASSERT_EQ(r.starts.size(), 1u);
    EXPECT_EQ(r.starts[0], std::string(128, 'a'));
  }
}

TEST(ZipDirectory, RealArchiverOutput) {
  if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip is not installed";
  TempDir dir;
  dir.Write("mimetype", "application/vnd.oasis.opendocument.text");
  dir.Write("content.xml", std::string(5000, 'x'));
  // Plain files, and a stream to a pipe, which makes zip write data descriptors.
  std::string cmd = "cd " + dir.path() +
                    " && zip -q -X -0 plain.zip mimetype && zip -q -X plain.zip content.xml"
                    " && zip -q -X - mimetype content.xml | cat > streamed.zip";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const char* name : {"plain.zip", "streamed.zip"}) {
    Read r = readAll(testing::ReadBytes(dir / name), 128);
    EXPECT_EQ(r.error, "") << name;
    EXPECT_EQ(r.names, (std::vector<std::string>{"mimetype", "content.xml"})) << name;
    ASSERT_EQ(r.starts.size(), 2u) << name;
    EXPECT_EQ(r.starts[0], "application/vnd.oasis.opendocument.text") << name;
    EXPECT_EQ(r.starts[1], std::string(128, 'x')) << name;
  }
}

// Every prefix of an archive is damaged in some way; none may crash or read out of bounds, and
// none but the whole gives the full directory.
TEST(ZipDirectory, EveryTruncationFailsCleanly) {
  std::string zip = WriteZip({{"mimetype", "application/epub+zip"}, {"word/a.xml", "<w/>"}});
  // The loop stops one byte short of the full size; the whole archive is read after it to show
  // that the cuts caused the errors.
  for (size_t n = 0; n < zip.size(); ++n) {
    Read r = readAll(zip.substr(0, n));
    EXPECT_NE(r.error, "") << "prefix of " << n << " bytes";
  }
  EXPECT_EQ(readAll(zip).error, "");
}

// Patches little-endian value v of `bytes` bytes at offset `at` counted from the end record.
std::string patchEnd(std::string zip, size_t at, uint64_t v, int bytes) {
  size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  zip.replace(end + at, bytes, testing::zipLE(v, bytes));
  return zip;
}

TEST(ZipDirectory, DamagedRecordsAreRefused) {
  std::string zip = WriteZip({{"a.txt", "hello"}, {"b.txt", "world"}});
  size_t dirAt = zip.find(std::string("PK\x01\x02", 4));
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  };
  std::string badCentral = zip;
  // Changes the last byte of the first directory record's signature.
  badCentral[dirAt + 3] = 9;
  std::string longName = zip;
  // Offset 28 in a directory record is the name length, and 60000 reaches far past the two short
  // records.
  longName.replace(dirAt + 28, 2, testing::zipLE(60000, 2));
  // Two records of 46 bytes plus a 5-byte name make 102 bytes, nowhere near enough for 5000
  // entries. The size 0xFFFFFFF0 lies below the ZIP64 marker 0xFFFFFFFF and so counts as a real
  // size. The entry count 0xFFFF is such a marker, and this archive has no ZIP64 records to look
  // in.
  for (const Case& c : std::vector<Case>{
           {"no end record", "PK\x03\x04" + std::string(40, '\0'), "no end of central directory record"},
           {"more entries than bytes", patchEnd(zip, 10, 5000, 2), "more entries than the directory holds"},
           {"directory past the end", patchEnd(zip, 16, zip.size(), 4), "central directory outside the file"},
           {"directory larger than the file", patchEnd(zip, 12, 0xFFFFFFF0, 4),
            "central directory outside the file"},
           {"count overflowed without ZIP64", patchEnd(zip, 10, 0xFFFF, 2), "no ZIP64 locator"},
           {"bad record signature", badCentral, "bad central directory record"},
           {"name past the directory", longName, "central directory record overruns the directory"},
       }) {
    EXPECT_EQ(readAll(c.bytes).error, std::string("damaged ZIP: ") + c.error) << c.what;
  }
}

// In these cases the directory itself can be read, so the error appears in starts and not in
// error.
TEST(ZipDirectory, EntriesThatCannotBeRead) {
  ZipOptions enc;
  enc.encryptLast = true;
  EXPECT_EQ(readAll(WriteZip({{"a", "x"}}, enc)).starts,
            std::vector<std::string>{"error: encrypted ZIP entry"});

  std::string zip = WriteZip({{"a", "hello hello hello"}});
  // Method 12 (bzip2) in the directory record.
  std::string bzip = zip;
  // Offset 10 is the method. The local header still says 8, so the error shows that the
  // directory's value is used.
  bzip.replace(bzip.find(std::string("PK\x01\x02", 4)) + 10, 2, testing::zipLE(12, 2));
  EXPECT_EQ(readAll(bzip).starts, std::vector<std::string>{"error: unsupported ZIP method 12"});
  // A local header offset beyond the file, and a broken local signature.
  std::string far = zip;
  // Offset 42 is where the directory record keeps the position of the local header.
  far.replace(far.find(std::string("PK\x01\x02", 4)) + 42, 4, testing::zipLE(1u << 30, 4));
  EXPECT_EQ(readAll(far).starts,
            std::vector<std::string>{"error: damaged ZIP: local header outside the file"});
  std::string local = zip;
  // The archive begins with the local header of its one entry, so index 2 falls in that header's
  // signature.
  local[2] = 9;
  EXPECT_EQ(readAll(local).starts, std::vector<std::string>{"error: damaged ZIP: bad local header"});
  // Deflate data that is not deflate: block type 3 does not exist.
  std::string garbage = zip;
  // The local header takes 30 bytes and the name "a" one more, so the data starts at 31. The low
  // three bits of 0xFF read as last block, type 3.
  garbage[30 + 1] = static_cast<char>(0xFF);
  EXPECT_EQ(readAll(garbage).starts, std::vector<std::string>{"error: damaged ZIP: bad deflate stream"});
}

TEST(ZipDirectory, DirectoryCapHoldsOnASparseFile) {
  // 80 MiB of holes ending in an end record that claims a 70 MiB directory at offset 0.
  TempDir dir;
  std::string path = dir / "sparse.zip";
  // The fields add up to 22 bytes, an end record without a comment. The claimed 70 MiB from offset
  // 0 fit in the 80 MiB file, so the bounds check passes and the size cap has to refuse them.
  std::string end = testing::zipLE(0x06054b50, 4) + testing::zipLE(0, 4) + testing::zipLE(1, 2) +
                    testing::zipLE(1, 2) + testing::zipLE(70u << 20, 4) + testing::zipLE(0, 4) +
                    testing::zipLE(0, 2);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const off_t size = (80 << 20);
  // Growing the file this way leaves a hole, so the test needs hardly any disk space.
  ASSERT_EQ(ftruncate(fd, size), 0);
  ASSERT_EQ(pwrite(fd, end.data(), end.size(), size - static_cast<off_t>(end.size())),
            static_cast<ssize_t>(end.size()));
  FdReaderAt file(fd);
  auto r = ReadZipDirectory(file, size);
  // Closing comes before the assertion, which returns from the test on failure and would leave the
  // descriptor open.
  close(fd);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "damaged ZIP: central directory too large");
}

TEST(ZipDirectory, UnreadableFileIsAnError) {
  SKIP_WITHOUT_POSIX("named pipes");
  // A FIFO opened for reading and writing cannot be read at an offset.
  TempDir dir;
  std::string path = dir / "fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Opening for both reading and writing does not wait for another process on Linux, as opening
  // for reading alone would.
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  FdReaderAt file(fd);
  // A pipe has no size, so 1000 is made up; it must be large enough for the reader to attempt a
  // read.
  auto r = ReadZipDirectory(file, 1000);
  close(fd);
  EXPECT_FALSE(r);
}

}  // namespace
}  // namespace brindle::content
