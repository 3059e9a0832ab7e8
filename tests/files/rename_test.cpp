#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/file_system.h"
#include "files/commands.h"
#include "files/natural_order.h"
#include "files/rename_pattern.h"
#include "files/rename_plan.h"
#include "images/commands.h"
#include "images/exif_fixtures.h"
#include "images/picture_encode.h"
#include "images/raster.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::files {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;

cli::Captured rename(const std::vector<std::string>& args, cli::FileSystem* files = nullptr) {
  return testing::Run(kBatchRenameFiles, args, "", files);
}

// A journal that --apply keeps beside the files.
bool isJournal(const fs::path& p) {
  std::string name = p.filename().string();
  return name.rfind(".brindle-rename-", 0) == 0 && p.extension() == ".journal";
}

// Every regular file below the folder (temporary names included, journals not), name -> content.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    if (it->symlink_status().type() == fs::file_type::regular && !isJournal(it->path())) {
      out[it->path().lexically_relative(dir).generic_string()] = ReadBytes(it->path().generic_string());
    }
  }
  return out;
}

std::multiset<std::string> contents(const std::map<std::string, std::string>& snap) {
  // A multiset, because two files may have equal contents: with a plain set the loss of one of
  // them would go unseen.
  std::multiset<std::string> out;
  for (const auto& [name, bytes] : snap) out.insert(bytes);
  return out;
}

// Runs the command and checks that no content was lost or duplicated on the way.
struct Renamer {
  TempDir d;
  cli::Captured run(std::vector<std::string> args, cli::FileSystem* files = nullptr) {
    auto before = contents(snapshot(d.path()));
    auto r = rename(args, files);
    EXPECT_EQ(contents(snapshot(d.path())), before) << "file contents changed";
    return r;
  }
  std::map<std::string, std::string> files() { return snapshot(d.path()); }
  // The line that names the journal of the last --apply, kept beside the files.
  std::string undoLine() {
    for (const auto& e : fs::directory_iterator(d.path())) {
      if (isJournal(e.path()))
        return "To undo: brindle rename --undo " + d.path() + "/" + e.path().filename().string() + "\n";
    }
    return "(no journal)";
  }
};

// The plain file system, except that each rename first shows the test its target, so that the
// test can put a real obstacle in the way between the plan's check and the rename.
class BeforeRename : public cli::PlainFileSystem {
 public:
  explicit BeforeRename(std::function<void(const std::string&)> before) : before_(std::move(before)) {}
  // The hook runs first and the real rename after it, so the error comes from the file system
  // itself. The hook also sees moves to temporary names and moves back, so it must pick its target
  // by name.
  int RenameNoReplace(const std::string& from, const std::string& to) override {
    before_(to);
    return PlainFileSystem::RenameNoReplace(from, to);
  }

 private:
  std::function<void(const std::string&)> before_;
};

// A BeforeRename for a test to hand to the runs it makes.
struct BeforeRenameInForce {
  explicit BeforeRenameInForce(std::function<void(const std::string&)> f) : fs(std::move(f)) {}
  BeforeRename fs;
};

TEST(Rename, SwapChainCycleAndCaseOnly) {
  {
    Renamer t;
    t.d.Write("1.txt", "one");
    t.d.Write("2.txt", "two");
    // Files named one by one keep the order given, so 2.txt becomes number 1 and 1.txt number 2.
    // Each target is the other file's present name, and neither can go first without one being
    // moved aside.
    auto r = t.run({t.d / "2.txt", t.d / "1.txt", "--pattern", "{n}{ext}", "--apply"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "2.txt \u2192 1.txt\n1.txt \u2192 2.txt\n\u2713 Renamed 2 files.\n");
    EXPECT_EQ(t.files(), (std::map<std::string, std::string>{{"1.txt", "two"}, {"2.txt", "one"}}));
  }
  {
    Renamer t;
    t.d.Write("1.txt", "one");
    t.d.Write("2.txt", "two");
    // A chain: 1.txt wants the name 2.txt, which is free only once 2.txt has become 3.txt.
    auto r = t.run({t.d / "*.txt", "--pattern", "{n}{ext}", "--start", "2", "--apply"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(t.files(), (std::map<std::string, std::string>{{"2.txt", "one"}, {"3.txt", "two"}}));
  }
  {
    Renamer t;
    t.d.Write("1.txt", "one");
    t.d.Write("2.txt", "two");
    t.d.Write("3.txt", "three");
    // A ring of three with no free name in it: 3 to 1, 1 to 2 and 2 to 3.
    auto r = t.run({t.d / "3.txt", t.d / "1.txt", t.d / "2.txt", "--pattern", "{n}{ext}", "--apply"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(t.files(),
              (std::map<std::string, std::string>{{"1.txt", "three"}, {"2.txt", "one"}, {"3.txt", "two"}}));
  }
  {
    Renamer t;
    t.d.Write("IMG.JPG", "photo");
    t.d.Write("Notes.TXT", "notes");
    // Where the file system ignores case, img.jpg already exists as the very file being renamed,
    // and that must not count as a taken name. --lower changes the extension too.
    auto r = t.run({t.d.path(), "--pattern", "{name}{ext}", "--lower", "--apply"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(t.files(), (std::map<std::string, std::string>{{"img.jpg", "photo"}, {"notes.txt", "notes"}}));
  }
}

// Every file of a shift by one is moved aside first: far more than a thousand temporary names.
TEST(Rename, ThousandsMovedAsideAllGetTheirNames) {
  Renamer t;
  constexpr int kFiles = 2500;
  for (int i = 1; i <= kFiles; ++i) t.d.Write(std::to_string(i) + ".txt", std::to_string(i));
  // The numbers follow natural order, so 10.txt comes after 9.txt. In plain byte order it would
  // come before 2.txt, and the contents checked below would not match.
  auto r = t.run({t.d / "*.txt", "--pattern", "{n}{ext}", "--start", "2", "--apply"});
  EXPECT_EQ(r.code, 0) << r.err.substr(0, 500);
  auto files = t.files();
  ASSERT_EQ(files.size(), size_t{kFiles});
  for (int i = 1; i <= kFiles; ++i) EXPECT_EQ(files[std::to_string(i + 1) + ".txt"], std::to_string(i)) << i;
}

TEST(Rename, DryRunShowsThePlanAndChangesNothing) {
  Renamer t;
  t.d.Write("b.jpg", "b");
  t.d.Write("a10.jpg", "a10");
  t.d.Write("a2.jpg", "a2");
  auto r = t.run({t.d / "*.jpg", "--pattern", "trip-{n:3}{ext}"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  // Old names are padded to the longest so that the arrows line up, and a2 comes before a10. The
  // same arguments with --apply must then give just these names.
  EXPECT_EQ(r.out,
            "a2.jpg  \u2192 trip-001.jpg\na10.jpg \u2192 trip-002.jpg\nb.jpg   \u2192 trip-003.jpg\n"
            "Dry run: nothing renamed. Add --apply to rename 3 files.\n");
  EXPECT_EQ(t.files().size(), 3u);
  EXPECT_TRUE(testing::FileExists(t.d / "a2.jpg"));

  r = t.run({t.d / "*.jpg", "--pattern", "trip-{n:3}{ext}", "--apply"});
  EXPECT_EQ(t.files(), (std::map<std::string, std::string>{
                           {"trip-001.jpg", "a2"}, {"trip-002.jpg", "a10"}, {"trip-003.jpg", "b"}}));
}

TEST(Rename, AlreadyNamedRight) {
  Renamer t;
  t.d.Write("IMG_1.jpg", "1");
  t.d.Write("IMG_2.jpg", "2");
  t.d.Write("other.jpg", "3");
  // --find without --replace removes the text. other.jpg does not contain it and keeps its name,
  // so it is counted but not listed.
  auto r = t.run({t.d.path(), "--find", "IMG_"});
  EXPECT_EQ(r.out,
            "IMG_1.jpg \u2192 1.jpg\nIMG_2.jpg \u2192 2.jpg\n1 already named right\n"
            "Dry run: nothing renamed. Add --apply to rename 2 files.\n");
  r = t.run({t.d / "other.jpg", "--find", "IMG_", "--replace", "x"});
  EXPECT_EQ(r.code, 0);
  // With nothing to change, the message replaces the dry run line and the exit code stays 0.
  EXPECT_EQ(r.out, "\u2713 Nothing to rename: 1 file already named right.\n");
  // Lower case alone makes a change when the name has capitals.
  r = t.run({t.d / "IMG_1.jpg", "--find", "zzz", "--lower"});
  EXPECT_EQ(r.out, "IMG_1.jpg \u2192 img_1.jpg\nDry run: nothing renamed. Add --apply to rename 1 file.\n");
}

TEST(Rename, FilesInSeveralFoldersShowFullPaths) {
  Renamer t;
  t.d.Write("x/a.txt", "a");
  t.d.Write("y/b.txt", "b");
  auto r = t.run({t.d / "x/a.txt", t.d / "y/b.txt", "--find", ".txt", "--replace", ".md", "--apply"});
  EXPECT_EQ(r.code, 0);
  // Once the files come from more than one folder, both sides show the full path, since bare names
  // would not tell where a file is. Find and replace also reaches the extension.
  EXPECT_EQ(r.out, (t.d / "x/a.txt") + " \u2192 " + (t.d / "x/a.md") + "\n" + (t.d / "y/b.txt") + " \u2192 " +
                       (t.d / "y/b.md") + "\n\u2713 Renamed 2 files.\n");
}

TEST(Rename, CheckPlanRefusalsRenameNothing) {
  struct Case {
    std::vector<std::string> flags;
    // The messages expected on err, in order. A leading @ stands for the temporary folder, whose
    // path is known only when the test runs.
    std::vector<std::string> errs;
  } cases[] = {
      {{"--pattern", "same{ext}"},
       {"a.txt and b.txt would both become same.txt", "a.txt and c.txt would both become same.txt"}},
      {{"--pattern", "{name}{ext}.old", "--find", "x"}, {}},  // usage, see below
      {{"--pattern", "taken.txt"},
       {"@/taken.txt already exists, so a.txt cannot take that name",
        "a.txt and b.txt would both become taken.txt",
        "@/taken.txt already exists, so b.txt cannot take that name",
        "a.txt and c.txt would both become taken.txt",
        "@/taken.txt already exists, so c.txt cannot take that name"}},
      {{"--pattern", "sub/{name}"},
       {"a.txt: the new name \"sub/a\" contains a / or \\",
        "b.txt: the new name \"sub/b\" contains a / or \\",
        "c.txt: the new name \"sub/c\" contains a / or \\"}},
      {{"--pattern", "{n}\t{ext}"},
       {"a.txt: the new name \"1\\t.txt\" contains a control character",
        "b.txt: the new name \"2\\t.txt\" contains a control character",
        "c.txt: the new name \"3\\t.txt\" contains a control character"}},
      {{"--pattern", ".."},
       {"a.txt: the new name \"..\" is ..", "b.txt: the new name \"..\" is ..",
        "c.txt: the new name \"..\" is .."}},
  };
  for (const auto& c : cases) {
    // An entry without messages is passed over here.
    if (c.errs.empty()) continue;
    Renamer t;
    t.d.Write("a.txt", "a");
    t.d.Write("b.txt", "b");
    t.d.Write("c.txt", "c");
    t.d.Write("taken.txt", "t");
    std::vector<std::string> args{t.d / "a.txt", t.d / "b.txt", t.d / "c.txt", "--apply"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto before = t.files();
    auto r = t.run(args);
    std::string want;
    // Clashes are reported against the first file that claimed the name: a with b and a with c,
    // but not b with c. For taken.txt a file can have two problems, and both are listed.
    for (auto e : c.errs) {
      if (e[0] == '@') e = t.d.path() + e.substr(1);
      want += "brindle: " + e + "\n";
    }
    // The whole plan is checked before the first rename, so even with --apply a single bad name
    // leaves all files as they were.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, want);
    EXPECT_EQ(t.files(), before);
  }
  // NameProblem returns the words that follow the name in the message, or an empty string when the
  // name can be used.
  EXPECT_EQ(NameProblem(""), "is empty");
  EXPECT_EQ(NameProblem("."), "is .");
  EXPECT_EQ(NameProblem("a\\b"), "contains a / or \\");
  // The length is passed because a string built from the literal alone would end at the NUL.
  EXPECT_EQ(NameProblem(std::string("a\0b", 3)), "contains a NUL");
  EXPECT_EQ(NameProblem("a\x7f"), "contains a control character");
  // The bytes of letters and signs beyond ASCII are not taken for control characters.
  EXPECT_EQ(NameProblem("caf\u00e9 \u2192 ok"), "");
}

TEST(Rename, EmptyNewName) {
  Renamer t;
  t.d.Write("gone", "g");
  // Removing the whole name leaves nothing, and the empty result is refused like any other bad
  // name.
  auto r = t.run({t.d / "gone", "--find", "gone", "--apply"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: gone: the new name \"\" is empty\n");
  EXPECT_TRUE(testing::FileExists(t.d / "gone"));
}

TEST(Rename, FlagChecks) {
  struct Case {
    std::vector<std::string> args;
    std::string msg;
  } cases[] = {
      {{"x", "--pattern", "p", "--find", "a"}, "use --pattern or --find and --replace, not both"},
      {{"x", "--pattern", "p", "--replace", ""}, "use --pattern or --find and --replace, not both"},
      {{"x", "--lower"}, "give a --pattern such as trip-{n:3}{ext}, or --find and --replace"},
      {{"x", "--pattern", ""}, "--pattern is empty"},
      {{"x", "--replace", "b"}, "--replace needs a --find"},
      {{"x", "--find", ""}, "--find is empty"},
      {{"--find", "a"}, "name the files to rename, or the folder holding them"},
  };
  for (const auto& c : cases) {
    // The file x is not created by this test, and yet the answer is about the flags with exit code
    // 2: they are checked before the files are looked up. An empty --replace still counts as
    // given.
    auto r = rename(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "brindle: " + c.msg + "\nTry: brindle help batch-rename-files\n");
  }
}

// Local time of a wall-clock moment, for setting modification times.
time_t localTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm {};
  // struct tm counts years from 1900 and months from 0.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Leaves it to mktime to find out whether summer time applies on that date; a fixed 0 would be
  // an hour off where it does.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

void setMtime(const std::string& path, time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  // Sets access and modification time alike, and on a link the link's own. A failed ASSERT leaves
  // just this helper, not the test that called it.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(Rename, TakenAndTimeTokens) {
  const time_t mtime = localTime(2024, 3, 9, 12, 30, 45);
  const images::TakenTime shot{2019, 5, 4, 7, 8, 9};
  int reads = 0;
  // The photo's date is behind a function because finding it means reading the file. The counter
  // shows that this happens at most once per name, and not at all for patterns that do not ask for
  // it.
  NameTimes photo{mtime, [&] {
                    ++reads;
                    return std::optional<images::TakenTime>(shot);
                  }};
  NameTimes plain{mtime, [&] {
                    ++reads;
                    return std::optional<images::TakenTime>();
                  }};
  // {date} is the modification date even for a photo. In "{taken}_{time}" the time comes from the
  // photo as well, and when there is no photo date both fall back to the modification time
  // together.
  struct Case {
    std::string pattern;
    const NameTimes* times;
    std::string want;
    int reads;  // photo dates read for this name
  } cases[] = {
      {"{taken}_{time}{ext}", &photo, "2019-05-04_07-08-09.jpg", 1},
      {"{date} {taken}", &photo, "2024-03-09 2019-05-04", 1},
      {"{taken}_{time}{ext}", &plain, "2024-03-09_12-30-45.jpg", 1},
      {"{name}-{n}{ext}", &photo, "IMG_1-1.jpg", 0},
      {"{date}", &photo, "2024-03-09", 0},
  };
  for (const auto& c : cases) {
    // The counter is shared by both readers, so it starts again from zero for each case.
    reads = 0;
    auto r = ApplyPattern(c.pattern, "IMG_1.jpg", 1, *c.times);
    ASSERT_TRUE(r.has_value()) << c.pattern;
    EXPECT_EQ(*r, c.want) << c.pattern;
    EXPECT_EQ(reads, c.reads) << c.pattern;
  }
  // Without a reader at all the modification time serves.
  EXPECT_EQ(*ApplyPattern("{taken} {time}", "x", 1, mtime), "2024-03-09 12-30-45");
}

// Photos copied from a phone all carry the copying day as their modification time; the names come
// from the date each was taken.
TEST(Rename, PhotosAreNamedByTheDateTheyWereTaken) {
  Renamer t;
  const time_t copied = localTime(2024, 3, 9, 12, 30, 45);
  struct File {
    // ExifTiff takes two dates: where both are present the first gives the name, and where the
    // first is empty, as in scan.tif, the second does. Extensions keep their case, as .JPG shows.
    std::string name, bytes, want;
  } files[] = {
      {"IMG_0001.jpg", testing::JpegWithExif(testing::ExifTiff("2019:05:04 07:08:09", "2020:01:01 00:00:00")),
       "2019-05-04_07-08-09.jpg"},
      {"IMG_0002.JPG", testing::JpegWithExif(testing::ExifTiff("2019:05:04 07:08:10", "", true)),
       "2019-05-04_07-08-10.JPG"},
      {"scan.tif", testing::ExifTiff("", "2001:09:08 17:16:15", true, 4096), "2001-09-08_17-16-15.tif"},
      {"shot.png", testing::PngWithExif(testing::ExifTiff("2022:12:31 23:59:58", "")),
       "2022-12-31_23-59-58.png"},
      {"sticker.webp", testing::WebpWithExif(testing::ExifTiff("2021:06:15 10:11:12", "")),
       "2021-06-15_10-11-12.webp"},
      // No EXIF, or a date that was never set: the modification time.
      {"notes.txt", "just text", "2024-03-09_12-30-45.txt"},
      {"unset.jpg", testing::JpegWithExif(testing::ExifTiff("0000:00:00 00:00:00", "")),
       "2024-03-09_12-30-46.jpg"},
  };
  for (const auto& f : files) {
    std::string p = t.d.Write("in/" + f.name, f.bytes);
    // One file gets a time one second later, so its new name proves that the file's own
    // modification time was used.
    setMtime(p, f.name == "unset.jpg" ? copied + 1 : copied);
  }
  auto r = t.run({t.d / "in", "--pattern", "{taken}_{time}{ext}", "--apply"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto now = t.files();
  for (const auto& f : files) {
    // Checked before the lookup below, because operator[] would add a missing name to the map and
    // hide the loss.
    ASSERT_TRUE(now.count("in/" + f.want)) << f.name << " -> " << f.want << "\n" << r.out;
    EXPECT_EQ(now["in/" + f.want], f.bytes) << f.name;
  }
  // No old name is left beside the new ones.
  EXPECT_EQ(now.size(), std::size(files));
}

// strip --check shows a photo's date exactly when rename names the photo by it: a clock never set
// ("0000:00:00 00:00:00"), a blank date or one that cannot exist is no date to either, and the
// first real DateTimeOriginal wins over DateTime for both.
TEST(Rename, StripCheckShowsTheDateRenameNamesThePhotoBy) {
  const time_t copied = localTime(2024, 3, 9, 12, 30, 45);
  struct Case {
    std::string original, modified, shown;  // shown: the "Taken" of strip --check, "" for none
  } cases[] = {
      {"0000:00:00 00:00:00", "", ""},
      {"0000:00:00 00:00:00", "2024:01:02 03:04:05", "2024-01-02 03:04:05"},
      {"0000:00:00 00:00:00", "0000:00:00 00:00:00", ""},
      {"2019:05:04 07:08:09", "0000:00:00 00:00:00", "2019-05-04 07:08:09"},
      {"    :  :     :  :  ", "", ""},
      {"2019:02:29 10:00:00", "", ""},
      {"2019:05:04", "", ""},
      {"2019-05-04T07:08:09", "", "2019-05-04T07:08:09"},
      {"2019:05:04 07:08:09", "2020:01:01 00:00:00", "2019-05-04 07:08:09"},
  };
  // A real picture, which strip reads whole, with the EXIF block right after its start.
  auto picture = images::EncodeJPEG(images::Raster::Make(images::RasterKind::kRGB8, 8, 8), 90, "");
  ASSERT_TRUE(picture);
  for (const auto& c : cases) {
    Renamer t;
    const std::string app1 = std::string("Exif\0\0", 6) + testing::ExifTiff(c.original, c.modified);
    std::string p =
        t.d.Write("in/p.jpg", picture->substr(0, 2) + "\xFF\xE1" + testing::Be16(uint16_t(app1.size() + 2)) +
                                  app1 + picture->substr(2));
    setMtime(p, copied);
    auto check = testing::Run(images::kRemovePhotoLocation, {"--check", p});
    ASSERT_EQ(check.code, 0) << check.err;
    const size_t at = check.out.find("  Taken        ");
    const std::string shown =
        at == std::string::npos ? "" : check.out.substr(at + 15, check.out.find('\n', at) - at - 15);
    EXPECT_EQ(shown, c.shown) << c.original << " / " << c.modified << "\n" << check.out;

    auto r = t.run({t.d / "in", "--pattern", "{taken}_{time}{ext}", "--apply"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string want = "2024-03-09_12-30-45.jpg";  // the modification time when there is no date
    if (!shown.empty()) {
      want = shown.substr(0, 10) + "_" + shown.substr(11, 8) + ".jpg";
      want[13] = want[16] = '-';
    }
    EXPECT_EQ(t.files().count("in/" + want), 1u) << c.original << " / " << c.modified << " -> " << want;
  }
}

TEST(Rename, HelpListsEveryToken) {
  std::string help = cli::CommandHelp(kBatchRenameFiles);
  for (const char* token : {"{name}", "{ext}", "{n}", "{n:3}", "{date}", "{taken}", "{time}", "{{"}) {
    // The space after the token keeps {n} from being found in the line for {n:3}.
    size_t at = help.find("\n  " + std::string(token) + " ");
    EXPECT_NE(at, std::string::npos) << token << "\n" << help;
  }
  // If the token section were missing, find would give npos, the largest value, and the comparison
  // would fail.
  EXPECT_LT(help.find("Pattern tokens:"), help.find("Examples:"));
}

TEST(Rename, PatternTokens) {
  time_t when = 0;
  struct tm tm {};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 9;
  // Noon, so that an hour's shift for summer time cannot move the moment to another day.
  tm.tm_hour = 12;
  when = mktime(&tm);
  // The width is a minimum of digits: 1234 is not cut to three, and a minus sign comes on top, so
  // -5 gives -005. The extension starts at the last dot, which makes .bashrc all extension with an
  // empty name. Doubled braces give one brace, and a single } outside a token stands for itself.
  struct Case {
    std::string pattern, base;
    int64_t n;
    std::string want;
  } cases[] = {
      {"trip-{n:3}{ext}", "x.jpg", 1, "trip-001.jpg"},
      {"trip-{n}{ext}", "x.jpg", 1, "trip-1.jpg"},
      {"{n:3}", "x", 1234, "1234"},
      {"{n:3}", "x", -5, "-005"},
      {"{n:+2}", "x", 7, "07"},
      {"{n:64}", "x", 1, std::string(63, '0') + "1"},
      {"{{name}}", "x.jpg", 1, "{name}"},
      {"a}b}}c", "x", 1, "a}b}c"},
      {"{name}|{ext}", "photo.jpeg", 1, "photo|.jpeg"},
      {"{name}|{ext}", "archive.tar.gz", 1, "archive.tar|.gz"},
      {"{name}|{ext}", ".bashrc", 1, "|.bashrc"},
      {"{name}|{ext}", "README", 1, "README|"},
      {"{date}-{name}{ext}", "p.png", 1, "2024-03-09-p.png"},
  };
  for (const auto& c : cases) {
    auto r = ApplyPattern(c.pattern, c.base, c.n, when);
    ASSERT_TRUE(r.has_value()) << c.pattern << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.pattern;
  }
  // A width must be a number from 1 to 64, and 0 and 65 show both ends. Token names are
  // case-sensitive, so {Name} is unknown. A } that comes before the { does not close it.
  struct Bad {
    std::string pattern, msg;
  } bad[] = {
      {"trip-{", "the pattern has a { with no } after it"},
      {"}{name", "the pattern has a { with no } after it"},
      {"{n:0}", "{n:0} is not a counter width; write {n:3}"},
      {"{n:65}", "{n:65} is not a counter width; write {n:3}"},
      {"{n:x}", "{n:x} is not a counter width; write {n:3}"},
      {"{n:}", "{n:} is not a counter width; write {n:3}"},
      {"{Name}",
       "the pattern has an unknown token {Name}; use {name}, {ext}, {n}, {n:3}, {date}, {taken}, {time}, {{ "
       "or }}"},
      {"{}",
       "the pattern has an unknown token {}; use {name}, {ext}, {n}, {n:3}, {date}, {taken}, {time}, {{ or "
       "}}"},
  };
  for (const auto& b : bad) {
    auto r = ApplyPattern(b.pattern, "x.jpg", 1, when);
    ASSERT_FALSE(r.has_value()) << b.pattern;
    // A bad pattern is a mistake in the command line, which is why the command exits with 2 and
    // not with 1.
    EXPECT_TRUE(r.error().IsUsage());
    EXPECT_EQ(r.error().message(), b.msg);
  }
  // Through the command: a usage error before anything is shown or renamed.
  Renamer t;
  t.d.Write("a.txt", "a");
  auto r = t.run({t.d / "a.txt", "--pattern", "{n:65}", "--apply"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "brindle: {n:65} is not a counter width; write {n:3}\nTry: brindle help batch-rename-files\n");
}

TEST(Rename, NaturalOrder) {
  std::vector<std::string> names{"img10", "b",     "img2", "a-1",   "a-01",
                                 "photo", "Photo", "IMG3", "x007y", "x7z"};
  // Digits compare by value, so img2 comes before img10, and x007y before x7z because 007 equals 7
  // and y then decides. a-01 ends up before a-1 although it was given after it and NaturalLess
  // treats such numbers as equal.
  SortNatural(names);
  // A difference of case alone decides at once: IMG3 before img2.
  EXPECT_EQ(names, (std::vector<std::string>{"a-01", "a-1", "b", "IMG3", "img2", "img10", "Photo", "photo",
                                             "x007y", "x7z"}));
  EXPECT_TRUE(NaturalLess("a", "ab"));
  EXPECT_FALSE(NaturalLess("ab", "a"));
  // Neither is less than the other: leading zeros make no difference here.
  EXPECT_FALSE(NaturalLess("007", "7"));
  EXPECT_FALSE(NaturalLess("7", "007"));
  EXPECT_TRUE(NaturalLess("\u00c9t\u00e9", "\u00e9t\u00e9"));
  // The capital decides at the first letter, before b and a are compared, and this holds for
  // accented letters too.
  EXPECT_TRUE(NaturalLess("\u00c9b", "\u00e9a"));
}

TEST(Rename, Inputs) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  Renamer t;
  t.d.Write("dir/b.txt", "b");
  t.d.Write("dir/a10.txt", "a10");
  t.d.Write("dir/a2.txt", "a2");
  t.d.Write("dir/sub/deep.txt", "deep");
  ASSERT_EQ(symlink("a2.txt", (t.d / "dir/link").c_str()), 0);
  // A folder takes its regular files only; the same file named again is planned once.
  auto r = t.run({t.d / "dir", t.d / "dir/a2.txt", t.d.path() + "/./dir/b.txt", "--pattern", "{n}-{name}"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The folder's link and its subfolder are passed over. b.txt is given a second time as
  // "/./dir/b.txt", so repeats must be recognised by more than the spelling of the path.
  EXPECT_EQ(r.out,
            "a2.txt  \u2192 1-a2\na10.txt \u2192 2-a10\nb.txt   \u2192 3-b\n"
            "Dry run: nothing renamed. Add --apply to rename 3 files.\n");
  // A wildcard takes whatever matches, subfolders included.
  r = t.run({t.d / "dir/s*", "--pattern", "{name}-x"});
  // Unlike a folder's listing, a wildcard can pick a folder for renaming.
  EXPECT_EQ(r.out, "sub \u2192 sub-x\nDry run: nothing renamed. Add --apply to rename 1 file.\n");
  // Failed arguments are reported; the others are still planned; exit 1.
  r = t.run({t.d / "dir/*.zzz", t.d / "dir/[*", t.d / "missing", t.d / "dir/link", t.d / "dir/b.txt",
             "--pattern", "{name}-y"});
  EXPECT_EQ(r.code, 1);
  // The errors come in the order of the arguments. The link that was quietly passed over inside
  // the folder is an error when it is named directly.
  EXPECT_EQ(r.err, "brindle: nothing matches " + (t.d / "dir/*.zzz") + "\nbrindle: " + (t.d / "dir/[*") +
                       " is not a pattern that can be matched\nbrindle: " + (t.d / "missing") +
                       ": no such file or directory\nbrindle: " + (t.d / "dir/link") +
                       " is not a regular file\n");
  EXPECT_EQ(r.out, "b.txt \u2192 b-y\nDry run: nothing renamed. Add --apply to rename 1 file.\n");
  // Nothing collected at all: nothing printed.
  r = t.run({t.d / "missing", "--pattern", "x"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  r = t.run({t.d / "dir/sub/..", "--pattern", "{name}"});  // only already-right names
  EXPECT_EQ(r.code, 0);
}

TEST(Rename, AFailedRenameIsReportedAndRestored) {
  Renamer t;
  t.d.Write("a.txt", "a");
  t.d.Write("b.txt", "b");
  // A folder appears at the first target after the plan was checked.
  BeforeRenameInForce obstacle([&](const std::string& target) {
    if (target == t.d / "x-a.txt") fs::create_directory(target);
  });
  auto r = t.run({t.d / "a.txt", t.d / "b.txt", "--pattern", "x-{name}{ext}", "--apply"}, &obstacle.fs);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "b.txt \u2192 x-b.txt\n");
  EXPECT_EQ(r.err, "brindle: " + (t.d / "a.txt") +
                       ": file exists\n"
                       "brindle: 1 of 2 renamed; still under the old name: a.txt\n" +
                       t.undoLine());
  EXPECT_EQ(t.files(), (std::map<std::string, std::string>{{"a.txt", "a"}, {"x-b.txt", "b"}}));
}

TEST(Rename, AFailureAfterMovingAsideKeepsEveryFile) {
  Renamer t;
  t.d.Write("1.txt", "one");
  t.d.Write("2.txt", "two");
  // Chain 1 -> 2, 2 -> 3: 2.txt waits under a temporary name; its target becomes a folder.
  BeforeRenameInForce obstacle([&](const std::string& target) {
    if (target == t.d / "3.txt") fs::create_directory(target);
  });
  auto r =
      t.run({t.d / "1.txt", t.d / "2.txt", "--pattern", "{n}{ext}", "--start", "2", "--apply"}, &obstacle.fs);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "1.txt \u2192 2.txt\n");
  auto files = t.files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files["2.txt"], "one");
  std::string tmp;
  for (const auto& [name, bytes] : files) {
    if (name != "2.txt") tmp = name;
  }
  EXPECT_EQ(tmp.rfind(".brindle-rename-" + std::to_string(getpid()) + "-", 0), 0u) << tmp;
  EXPECT_EQ(files[tmp], "two");
  EXPECT_EQ(r.err, "brindle: " + (t.d / tmp) + ": file exists\nbrindle: " + (t.d / "2.txt") +
                       " could not be renamed and is now called " + (t.d / tmp) +
                       "\nbrindle: 1 of 2 renamed; still under the old name: 2.txt\n" + t.undoLine());
}

TEST(Rename, ASwapThatFailsHalfWayLosesNothing) {
  Renamer t;
  t.d.Write("1.txt", "one");
  t.d.Write("2.txt", "two");
  BeforeRenameInForce obstacle([&](const std::string& target) {
    if (target == t.d / "1.txt") fs::create_directory(target);
  });
  auto r = t.run({t.d / "2.txt", t.d / "1.txt", "--pattern", "{n}{ext}", "--apply"}, &obstacle.fs);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("brindle: 0 of 2 renamed; still under the old name: 2.txt, 1.txt\n"),
            std::string::npos)
      << r.err;
  auto files = t.files();
  EXPECT_EQ(files["2.txt"], "two");  // put back under its own name
}

// A file system that refuses to move anything aside, as a full disk or a lost device would.
class NoTemporaryNames : public cli::PlainFileSystem {
 public:
  int RenameNoReplace(const std::string& from, const std::string& to) override {
    // Temporary names are recognised by their prefix, so this must change together with the
    // command's. Other renames go through as usual.
    if (fs::path(to).filename().string().rfind(".brindle-rename-", 0) == 0) {
      // Fails as a real rename does, with -1 and the reason in errno, from which the command makes
      // its message.
      errno = ENOSPC;
      return -1;
    }
    return PlainFileSystem::RenameNoReplace(from, to);
  }
};

TEST(Rename, ASwapThatCannotMoveAsideRenamesNothing) {
  Renamer t;
  t.d.Write("1.txt", "one");
  t.d.Write("2.txt", "two");
  NoTemporaryNames fs;
  auto r = t.run({t.d / "2.txt", t.d / "1.txt", "--pattern", "{n}{ext}", "--apply"}, &fs);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  size_t full = 0;
  for (size_t at = r.err.find("no space left on device"); at != std::string::npos;
       at = r.err.find("no space left on device", at + 1)) {
    ++full;
  }
  EXPECT_EQ(full, 2u) << r.err;
  EXPECT_NE(r.err.find("brindle: 0 of 2 renamed; still under the old name: 2.txt, 1.txt\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(t.files(), (std::map<std::string, std::string>{{"1.txt", "one"}, {"2.txt", "two"}}));
}

}  // namespace
}  // namespace brindle::files
