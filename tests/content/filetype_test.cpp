#include "content/filetype.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/run.h"
#include "content/commands.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::content {
namespace {

using testing::TempDir;

// The explicit length 8 takes exactly the PNG signature, and the 24 zero bytes give the sample a
// body after it. No image data is needed, because the tests expect a PNG verdict from these 32
// bytes alone.
const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, '\0');
const std::string kJPEG = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(16, '\0');

// Binds the command under test, so that a test passes only its arguments. No shell is involved:
// wildcards and trailing slashes reach the command exactly as written.
cli::Captured run(const std::vector<std::string>& args) { return testing::Run(kFileTypeChecker, args); }

// Pins the texts users and scripts rely on: both names, the help lines and the flags. Flags are
// compared by position, so reordering them fails the test just as renaming them does.
TEST(FileType, Record) {
  const cli::Command& c = kFileTypeChecker;
  EXPECT_EQ(c.name, "file-type-checker");
  EXPECT_EQ(c.alias, "filetype");
  EXPECT_EQ(c.group, cli::Group::kFiles);
  EXPECT_EQ(c.summary, "Check what each file really is, from its content");
  EXPECT_EQ(c.usage, "[flags] <file|folder>...");
  EXPECT_EQ(std::vector<std::string_view>(c.examples.begin(), c.examples.end()),
            (std::vector<std::string_view>{"brindle filetype photo.jpg", "brindle filetype *.* --strict",
                                           "brindle filetype ~/Downloads -r"}));
  EXPECT_TRUE(c.glob);
  auto declared = c.FlagSpecs();
  // An assertion rather than an expectation, since the lines below index up to declared[2] and a
  // shorter list would be read out of bounds.
  ASSERT_EQ(declared.size(), 3u);
  EXPECT_EQ(declared[0].names, (std::vector<std::string>{"r", "recursive"}));
  EXPECT_EQ(declared[0].usage, "look inside subfolders too");
  EXPECT_EQ(declared[1].names, std::vector<std::string>{"strict"});
  EXPECT_EQ(declared[1].usage, "exit with 1 when a name does not match the content");
  EXPECT_EQ(declared[2].names, std::vector<std::string>{"json"});
  EXPECT_EQ(declared[2].usage, "print the result as JSON, for scripts");
}

// The extension is what follows the last dot of the last path part, in lower case. A dot that
// starts the name does not count, so .bashrc has no extension while .hidden.TXT gives txt. A
// trailing dot gives an empty result, and a dot in a folder name, as in a.b/noext, is ignored. The
// last case shows that lower-casing goes beyond ASCII: the UTF-8 bytes C3 89 become C3 A9.
TEST(FileType, Extensions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"photo.JPG", "jpg"},
      {"dir/archive.tar.gz", "gz"},
      {".bashrc", ""},
      {"dir/.bashrc", ""},
      {"name.", ""},
      {"noext", ""},
      {"a.b/noext", ""},
      {"x/.hidden.TXT", "txt"},
      {"\xC3\x89T\xC3\x89.PN\xC3\x89", "pn\xC3\xA9"},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(FileExtension(path), ext) << path;
}

// Covers how a detected kind is fitted into a sentence. A kind such as Plain text is put in lower
// case and gets no article, while JPEG keeps its capitals and gets one. A ZIP archive under an
// Office, OpenDocument or EPUB name also says which content is absent; under .rar it is just a ZIP
// archive.
TEST(FileType, MismatchWording) {
  struct Case {
    std::string bytes;
    std::string ext;
    std::string text;
  };
  // Samples with zero bytes need an explicit length: without the 4, the TrueType sample would end
  // at its first byte and be empty. The ELF literal is split because E is a hex digit, so a joined
  // literal would read it as part of the \x7F escape.
  const std::vector<Case> cases = {
      {kJPEG, "png", "named .png but is a JPEG"},
      {"\x7F"
       "ELF\x02\x01\x01",
       "bin2", "named .bin2 but is an ELF executable"},
      {"hello\n", "jpg", "named .jpg but is plain text"},
      {"%!PS-Adobe\n", "pdf", "named .pdf but is postscript"},
      {std::string("\xFF\xFB\x90\x64", 4), "mp4", "named .mp4 but is a MP3"},
      {std::string("\x1F\x8B\x08", 3), "zip", "named .zip but is gzip stream"},
      {std::string("PK\x03\x04", 4), "docx", "named .docx but is a ZIP archive without Word content"},
      {std::string("PK\x03\x04", 4), "xlsx", "named .xlsx but is a ZIP archive without Excel content"},
      {std::string("PK\x03\x04", 4), "pptx", "named .pptx but is a ZIP archive without PowerPoint content"},
      {std::string("PK\x03\x04", 4), "ods", "named .ods but is a ZIP archive without OpenDocument content"},
      {std::string("PK\x03\x04", 4), "epub", "named .epub but is a ZIP archive without EPUB content"},
      {std::string("PK\x03\x04", 4), "rar", "named .rar but is a ZIP archive"},
      {"<html>", "xml", "named .xml but is a HTML"},
      {std::string("\0\x01\0\0", 4), "otf", "named .otf but is a TrueType font"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MismatchText(DetectBytes(c.bytes), c.ext), c.text);
  }
  // Empty input stays empty, and a kind that starts in lower case gets no article. Otherwise the
  // choice follows the first letter rather than the sound, which is why the cases above expect "a
  // MP3" and "a HTML".
  EXPECT_EQ(WithArticle(""), "");
  EXPECT_EQ(WithArticle("Unknown"), "an Unknown");
  EXPECT_EQ(WithArticle("tar archive"), "tar archive");
  EXPECT_EQ(WithArticle("OpenDocument text (ODT)"), "an OpenDocument text (ODT)");
}

// One row is reused for all four calls on purpose: SetKind has to overwrite what the previous call
// left. After the PNG call the empty input must bring the MIME type back to an empty string and
// leave no expected extensions behind.
TEST(FileType, RowStatuses) {
  FileRow row;
  row.SetKind("jpg", DetectBytes(kJPEG));
  EXPECT_EQ(row.status, "ok");
  EXPECT_EQ(row.explain, "");
  row.SetKind("", DetectBytes(kPNG));
  EXPECT_EQ(row.status, "no extension");
  row.SetKind("txt", DetectBytes(""));
  EXPECT_EQ(row.detected, "Unknown");
  EXPECT_EQ(row.mime, "");
  EXPECT_EQ(row.status, "unknown");
  EXPECT_EQ(row.explain, "the file is empty");
  EXPECT_TRUE(row.expected.empty());
  row.SetKind("JPG", DetectBytes(kJPEG));  // compared exactly: callers lower-case first
  EXPECT_EQ(row.status, "mismatch");
}

// Checks the whole table for one file of each status. Rows keep the order of the arguments, and
// the exit code stays 0 despite the mismatch, because --strict is not given.
TEST(FileType, TableAndSummary) {
  TempDir dir;
  dir.Write("photo.JPG", kJPEG);
  dir.Write("notes.pdf", "just some words\n");
  dir.Write("picture", kPNG);
  dir.Write("a.txt", "");
  auto r = run({dir / "photo.JPG", dir / "notes.pdf", dir / "picture", dir / "a.txt"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string p = dir.path();
  // The path column is as wide as the longest path, up to 40. photo.JPG and notes.pdf tie for the
  // longest here, so either one gives the width. The temporary folder's own length varies, hence
  // the calculation instead of a constant.
  size_t pw = std::min<size_t>((p + "/photo.JPG").size(), 40);
  // Pads but never cuts, which matches the table: a value wider than its column is printed in
  // full.
  auto pad = [](std::string s, size_t w) {
    if (s.size() < w) s.append(w - s.size(), ' ');
    return s;
  };
  std::string want;
  want += pad(p + "/photo.JPG", pw) + "  " + pad("JPEG", 10) + "  " + pad("image/jpeg", 10) + "  ok\n";
  want += pad(p + "/notes.pdf", pw) + "  " + pad("Plain text", 10) + "  " + pad("text/plain", 10) +
          "  mismatch: named .pdf but is plain text\n";
  want += pad(p + "/picture", pw) + "  " + pad("PNG", 10) + "  " + pad("image/png", 10) + "  no extension\n";
  // An empty MIME type is shown as a dash, so that the column is never blank. The width 10 fits
  // both "Plain text" and "image/jpeg", the longest values in their columns.
  want += pad(p + "/a.txt", pw) + "  " + pad("Unknown", 10) + "  " + pad("-", 10) +
          "  unknown: the file is empty\n";
  want += "4 files: 1 ok, 1 mismatched, 1 unknown, 1 without extension\n";
  EXPECT_EQ(r.out, want);
}

// A value over the cap is printed whole and pushes only its own row to the right; the other rows
// are padded to the cap. The MIME column is 25 wide because application/x-ole-storage has 25
// characters.
TEST(FileType, ColumnWidthsAreCapped) {
  TempDir dir;
  std::string longName = std::string(50, 'n') + ".txt";
  dir.Write(longName, "text\n");
  dir.Write("s.txt", "text\n");
  dir.Write("o.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(8, '\0'));
  auto r = run({"-r", dir.path()});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string p = dir.path();
  auto pad = [](std::string s, size_t w) {
    if (s.size() < w) s.append(w - s.size(), ' ');
    return s;
  };
  // Widths: paths at most 40, names at most 28 ("Microsoft Office (legacy, OLE2)" is 31).
  std::vector<std::string> lines;
  // Collects only text that ends in a newline, so an unfinished last line would be left out and
  // the count below would fail.
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1) {
    lines.push_back(r.out.substr(at, nl - at));
  }
  // Three rows and the summary. The rows come sorted by name, so the file of n's is first, then
  // o.doc, then s.txt.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            p + "/" + longName + "  " + pad("Plain text", 28) + "  " + pad("text/plain", 25) + "  ok");
  EXPECT_EQ(lines[1],
            pad(p + "/o.doc", 40) + "  Microsoft Office (legacy, OLE2)  " + "application/x-ole-storage  ok");
  EXPECT_EQ(lines[2],
            pad(p + "/s.txt", 40) + "  " + pad("Plain text", 28) + "  " + pad("text/plain", 25) + "  ok");
  EXPECT_EQ(lines[3], "3 files: 3 ok, 0 mismatched, 0 unknown");
}

// Builds the IO by hand because styling has to be switched on. Code 2 dims and 22 ends the
// dimming; 32 is green and 0 resets. The two paths are equally long and the kinds are the same, so
// no padding mixes with the escape codes.
TEST(FileType, ColoursOnATerminal) {
  TempDir dir;
  std::string good = dir.Write("a.jpg", kJPEG);
  std::string bad = dir.Write("b.png", kJPEG);
  cli::StringSource in("");
  cli::StringSink out, err;
  cli::IO io;
  io.in = &in;
  io.out = &out;
  io.err = &err;
  io.style.on = true;
  EXPECT_EQ(cli::RunCommand(kFileTypeChecker, {good, bad}, io), 0);
  EXPECT_EQ(out.str(), good + "  JPEG  \x1b[2mimage/jpeg\x1b[22m  \x1b[32mok\x1b[0m\n" + bad +
                           "  JPEG  \x1b[2mimage/jpeg\x1b[22m  mismatch: \x1b[2mnamed .png but is a "
                           "JPEG\x1b[22m\n2 files: 1 ok, 1 mismatched, 0 unknown\n");
}

// With --json the summary moves to standard error, which leaves standard output as pure JSON for a
// pipe. A bare ZIP header named .docx is a mismatch, and --strict turns that into exit code 1.
TEST(FileType, JsonStrictMismatch) {
  TempDir dir;
  std::string path = dir.Write("report.docx", std::string("PK\x03\x04", 4));
  auto r = run({"--json", "--strict", path});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "[\n  {\n    \"path\": \"" + path +
                       "\",\n    \"detected\": \"ZIP archive\",\n    \"mime\": \"application/zip\",\n"
                       "    \"extension\": \"docx\",\n    \"status\": \"mismatch\",\n"
                       "    \"expected_extensions\": [\n      \"zip\",\n      \"apk\",\n      \"jar\"\n"
                       "    ]\n  }\n]\n");
  EXPECT_EQ(r.err, "1 file: 0 ok, 1 mismatched, 0 unknown\n");
  // Without --strict the same mismatch succeeds.
  EXPECT_EQ(run({"--json", path}).code, 0);
}

// The extension is reported in lower case even for photo.JPG. The empty file keeps all its fields,
// with an empty string for the MIME type and an empty array for the extensions. The reason shown
// in the table, "the file is empty", does not appear under an explain key.
TEST(FileType, JsonFieldsAndEmptyExtensionList) {
  TempDir dir;
  std::string upper = dir.Write("photo.JPG", kJPEG);
  std::string empty = dir.Write("a.txt", "");
  auto r = run({"--json", upper, empty});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("\"extension\": \"jpg\""), std::string::npos);
  EXPECT_NE(r.out.find("\"detected\": \"Unknown\",\n    \"mime\": \"\""), std::string::npos);
  EXPECT_NE(r.out.find("\"expected_extensions\": []"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("explain"), std::string::npos);
  EXPECT_EQ(r.err, "2 files: 1 ok, 0 mismatched, 1 unknown\n");
}

// Rows go out one by one; the whole is still one JSON array that other tools read.
TEST(FileType, JsonStreamsOneArray) {
  // The 300 files are spread over seven subfolders, sub0 to sub6, so the array has to continue
  // across folder borders without being closed and reopened.
  TempDir dir;
  for (int i = 0; i < 300; ++i)
    dir.Write("sub" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt", "text\n");
  auto r = run({"-r", "--json", dir.path()});
  ASSERT_EQ(r.code, 0) << r.err;
  // A search limited to position 0 is a prefix test. Together with the six-character ending below,
  // it shows that the brackets are at the very start and end of the output.
  EXPECT_EQ(r.out.rfind("[\n  {\n    \"path\": ", 0), 0u);
  EXPECT_EQ(r.out.substr(r.out.size() - 6), "  }\n]\n");
  EXPECT_EQ(r.err, "300 files: 300 ok, 0 mismatched, 0 unknown\n");
  // An independent parser confirms that the output is valid JSON: jq prints the number of elements
  // and then the number with status ok. out.json is written only after the run, so it is not among
  // the 300 files counted.
  if (testing::HaveTool("jq")) {
    std::string out = dir.Write("out.json", r.out);
    EXPECT_EQ(testing::Shell("jq 'length, (map(select(.status == \"ok\")) | length)' '" + out + "'"),
              "300\n300\n");
  }
}

// Only a mismatch makes --strict fail. A name without an extension claims nothing that the content
// could contradict. The summary mentions such files only when there are some, which is why other
// tests expect it to end at the unknown count.
TEST(FileType, NoExtensionNeverFailsStrict) {
  TempDir dir;
  std::string path = dir.Write("picture", kPNG);
  auto r = run({"--strict", path});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("  no extension\n"), std::string::npos);
  EXPECT_NE(r.out.find("1 file: 0 ok, 0 mismatched, 0 unknown, 1 without extension\n"), std::string::npos);
  dir.Write("empty.bin", "");
  EXPECT_EQ(run({"--strict", dir / "empty.bin"}).code, 0);  // unknown does not fail either
}

TEST(FileType, FoldersFlatAndRecursive) {
  TempDir dir;
  dir.Write("b.txt", "b\n");
  dir.Write(".hidden", "h\n");
  dir.Write("a-b/z.txt", "z\n");
  dir.Write("a/y.txt", "y\n");
  dir.Write("a/sub/x.txt", "x\n");
  dir.Write("c.txt", "c\n");
  // Takes the path from each row by cutting at the first double space, the column separator. The
  // summary line contains only single spaces, so it drops out by itself.
  auto paths = [](const std::string& out) {
    std::vector<std::string> v;
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::string line = out.substr(at, nl - at);
      size_t sp = line.find("  ");
      if (sp != std::string::npos) v.push_back(line.substr(0, sp));
    }
    return v;
  };
  std::string p = dir.path();
  auto flat = run({dir.path()});
  EXPECT_EQ(flat.code, 0) << flat.err;
  EXPECT_EQ(paths(flat.out), (std::vector<std::string>{p + "/.hidden", p + "/b.txt", p + "/c.txt"}));
  // The trailing slash must not turn up doubled in the printed paths.
  auto deep = run({"-r", dir.path() + "/"});
  EXPECT_EQ(deep.code, 0) << deep.err;
  // Paths are ordered name by name, not as whole strings. The hyphen sorts before the slash in
  // ASCII, so a plain string comparison would put a-b/z.txt ahead of a/y.txt; here folder a comes
  // first because "a" is a prefix of "a-b". Files and folders are sorted together, and hidden
  // files are included.
  EXPECT_EQ(paths(deep.out), (std::vector<std::string>{p + "/.hidden", p + "/a/sub/x.txt", p + "/a/y.txt",
                                                       p + "/a-b/z.txt", p + "/b.txt", p + "/c.txt"}));
}

// The pattern reaches the command unexpanded, so the command itself must find the matches. It
// lists a.jpg first although b.png was written first, and leaves out c.txt, whose name does not
// end in g. b.png holds JPEG bytes, which gives exit code 1 under --strict.
TEST(FileType, WildcardsAreExpanded) {
  TempDir dir;
  dir.Write("b.png", kJPEG);
  dir.Write("a.jpg", kJPEG);
  dir.Write("c.txt", "text\n");
  auto r = run({dir / "*.*g", "--strict"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.find(dir / "a.jpg"), 0u) << r.out;
  EXPECT_NE(r.out.find(dir / "b.png"), std::string::npos);
  EXPECT_EQ(r.out.find("c.txt"), std::string::npos);
  EXPECT_NE(r.out.find("2 files: 1 ok, 1 mismatched, 0 unknown\n"), std::string::npos);
}

TEST(FileType, LinksAndPipesInFolders) {
  // Has to come before the symlink and mkfifo calls, which need a POSIX system.
  SKIP_WITHOUT_POSIX("named pipes and symbolic links");
  TempDir dir;
  dir.Write("data/real.txt", "real\n");
  dir.Write("other/inner.txt", "inner\n");
  ASSERT_EQ(symlink((dir / "other").c_str(), (dir / "data/folder-link").c_str()), 0);
  ASSERT_EQ(symlink((dir / "data/real.txt").c_str(), (dir / "data/file-link.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "data/pipe").c_str(), 0600), 0);
  auto r = run({"-r", dir / "data"});
  // The link to a folder is neither entered nor reported as a failure; the pipe is read without
  // waiting for a writer.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("inner.txt"), std::string::npos);
  EXPECT_EQ(r.out.find("folder-link"), std::string::npos);
  EXPECT_NE(r.out.find("file-link.txt"), std::string::npos);
  EXPECT_NE(r.out.find("/pipe  "), std::string::npos);
  // The two ok files are real.txt and the link to it, since a link to a file is checked like a
  // file. The pipe yields no bytes and counts as unknown, although its name has no extension
  // either.
  EXPECT_NE(r.out.find("3 files: 2 ok, 0 mismatched, 1 unknown"), std::string::npos) << r.out;
  // A link to a folder named on the command line is followed.
  auto top = run({"-r", dir / "data/folder-link"});
  EXPECT_EQ(top.code, 0);
  EXPECT_NE(top.out.find("inner.txt"), std::string::npos);
}

// Separates the exit codes: 1 when a file could not be checked or none was found, 2 when the
// command line itself is incomplete. One failing file does not stop the others.
TEST(FileType, Failures) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  TempDir dir;
  std::string good = dir.Write("good.png", kPNG);
  std::string missing = dir / "missing.jpg";
  auto r = run({missing, good});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + missing + ": no such file or directory\n");
  EXPECT_NE(r.out.find("good.png"), std::string::npos);
  // The missing file is reported on standard error and left out of the counts, so the summary
  // speaks of one file, not two.
  EXPECT_NE(r.out.find("1 file: 1 ok, 0 mismatched, 0 unknown\n"), std::string::npos);

  // When no file could be checked, neither a table nor a summary of zeros is printed.
  auto only = run({missing});
  EXPECT_EQ(only.code, 1);
  EXPECT_EQ(only.out, "");
  EXPECT_EQ(only.err, "brindle: " + missing + ": no such file or directory\n");

  auto none = run({});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.err, "brindle: give a file or a folder to check\nTry: brindle help file-type-checker\n");

  // A folder without files is an error of its own, so a script that names the wrong folder does
  // not take silence for success.
  TempDir empty;
  auto nothing = run({empty.path()});
  EXPECT_EQ(nothing.code, 1);
  EXPECT_EQ(nothing.out, "");
  EXPECT_EQ(nothing.err, "brindle: no files found in the folders given\n");

  // A dangling link in a folder cannot be opened: reported, the rest still checked.
  TempDir mixed;
  mixed.Write("ok.txt", "fine\n");
  ASSERT_EQ(symlink((mixed / "gone").c_str(), (mixed / "dangling").c_str()), 0);
  auto part = run({mixed.path()});
  EXPECT_EQ(part.code, 1);
  EXPECT_EQ(part.err, "brindle: " + mixed.path() + "/dangling: no such file or directory\n");
  EXPECT_NE(part.out.find("1 file: 1 ok"), std::string::npos);
}

TEST(FileType, CheckFileReadsTheHeadOnce) {
  TempDir dir;
  std::string iso = dir.Write("disc.iso", std::string(32769, '\0') + "CD001" + std::string(5000, 'x'));
  auto row = CheckFile(brindle::testing::PlainFiles(), iso);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->detected, "ISO 9660 image");
  EXPECT_EQ(row->status, "ok");
  struct stat st;
  ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
  if (st.st_size > 0) {  // a read error (not an empty head) needs a folder with a size
    auto folder = CheckFile(brindle::testing::PlainFiles(), dir.path());
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().message(), dir.path() + ": is a directory");
  }
}

// ---- Agreement with file(1) on real files made by the machine's own tools -------------------

struct Sample {
  std::string name;     // file name inside the corpus folder
  std::string make;     // shell command that makes it (empty: content written directly)
  // Empty together with make when another sample's command creates the file: the command for
  // pic.png also writes pic.jpg, pic.gif and the other pictures.
  std::string content;  // bytes to write when make is empty
  std::string kind;     // our expected verdict
};

// Pairs (file's MIME type, ours) that are the same content named differently.
struct Accepted {
  std::string theirs;
  std::string ours;
  const char* reason;
};

// Each entry allows one exact pair, their type with ours. Any other difference fails the
// comparison, so a new disagreement has to be added here deliberately.
const std::vector<Accepted> kAccepted = {
    {"application/x-executable", "application/x-elf",
     "file(1) names ELF files by their role; all ELF files share one kind here"},
    {"application/x-pie-executable", "application/x-elf", "as above, position-independent"},
    {"application/x-sharedlib", "application/x-elf", "as above, shared library"},
    {"application/x-object", "application/x-elf", "as above, relocatable object"},
    {"text/csv", "text/plain", "CSV is told apart only by its extension here"},
    {"text/x-script.python", "text/x-python", "two spellings of the Python MIME type"},
    {"text/xml", "application/xml", "two registered types for XML; RFC 7303 prefers ours"},
    {"image/vnd.microsoft.icon", "image/x-icon", "two spellings of the icon type"},
    {"text/rtf", "application/rtf", "two registered types for RTF"},
};

TEST(FileTypeCorpus, AgreesWithFileCommand) {
  if (!testing::HaveTool("file")) GTEST_SKIP() << "file(1) is not installed";
  TempDir dir;
  const std::vector<Sample> samples = {
      {"archive.zip", "printf 'hello\\n' > z.txt && zip -q archive.zip z.txt", "", "ZIP archive"},
      {"letter.docx",
       "mkdir -p d/word d/_rels && printf '<Types/>' > 'd/[Content_Types].xml' && "
       "printf '<R/>' > d/_rels/.rels && printf '<w/>' > d/word/document.xml && cd d && "
       "zip -q -X ../letter.docx '[Content_Types].xml' _rels/.rels word/document.xml",
       "", "Word document (DOCX)"},
      {"notes.odt",
       "mkdir -p o && printf 'application/vnd.oasis.opendocument.text' > o/mimetype && "
       "printf '<x/>' > o/content.xml && cd o && zip -q -X -0 ../notes.odt mimetype && "
       "zip -q -X ../notes.odt content.xml",
       "", "OpenDocument text (ODT)"},
      {"book.epub",
       "mkdir -p e && printf 'application/epub+zip' > e/mimetype && printf '<x/>' > e/c.xhtml && "
       "cd e && zip -q -X -0 ../book.epub mimetype && zip -q -X ../book.epub c.xhtml",
       "", "EPUB book"},
      {"page.txt.gz", "printf 'some text\\n' | gzip -c > page.txt.gz", "", "gzip stream"},
      {"page.txt.xz", "printf 'some text\\n' | xz -c > page.txt.xz", "", "xz stream"},
      {"page.txt.bz2", "printf 'some text\\n' | bzip2 -c > page.txt.bz2", "", "bzip2 stream"},
      {"page.txt.zst", "printf 'some text\\n' | zstd -q -c > page.txt.zst", "", "Zstandard stream"},
      {"page.txt.lz4", "printf 'some text\\n' | lz4 -q -c > page.txt.lz4", "", "LZ4 stream"},
      {"bundle.tar", "mkdir -p t && printf 'x\\n' > t/x.txt && tar -cf bundle.tar t", "", "tar archive"},
      {"store.sqlite", "sqlite3 store.sqlite 'create table t(a); insert into t values(1);'", "",
       "SQLite 3 database"},
      {"empty.pdf", "qpdf --empty empty.pdf", "", "PDF"},
      {"pic.png",
       "convert -size 16x16 xc:red -write pic.jpg -write pic.gif -write pic.webp -write pic.bmp "
       "-write pic.tif -write pic.ico pic.png",
       "", "PNG"},
      {"pic.jpg", "", "", "JPEG"},
      {"pic.gif", "", "", "GIF"},
      {"pic.webp", "", "", "WebP"},
      {"pic.bmp", "", "", "BMP"},
      {"pic.tif", "", "", "TIFF"},
      {"pic.ico", "", "", "ICO"},
      {"true.bin", "cp /bin/true true.bin", "", "ELF executable"},
      {"lib.so", "printf 'int f(void){return 1;}\\n' > f.c && cc -shared -fPIC -o lib.so f.c", "",
       "ELF executable"},
      {"obj.o", "printf 'int g(void){return 2;}\\n' > g.c && cc -c -o obj.o g.c", "", "ELF executable"},
      {"run.sh", "", "#!/bin/sh\necho hi\n", "Shell script"},
      {"tool.py", "", "#!/usr/bin/env python3\nprint('hi')\n", "Python script"},
      {"tool.pl", "", "#!/usr/bin/perl\nprint \"hi\\n\";\n", "Perl script"},
      {"data.json", "", "{\n  \"name\": \"brindle\",\n  \"list\": [1, 2, 3]\n}\n", "JSON"},
      {"table.csv", "", "name,count\napple,3\npear,5\n", "Plain text"},
      {"readme.txt", "", "A few words of plain text.\nAnd a second line.\n", "Plain text"},
      {"page.html", "", "<!DOCTYPE html>\n<html><head><title>x</title></head><body></body></html>\n", "HTML"},
      {"feed.xml", "", "<?xml version=\"1.0\"?>\n<feed><entry/></feed>\n", "XML"},
      {"icon.svg", "",
       "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>\n",
       "SVG"},
      {"doc.rtf", "", "{\\rtf1\\ansi hello}\n", "RTF"},
  };
  // One shell for every tool (a missing tool just leaves its file out), one file(1) for all.
  std::string script = "cd '" + dir.path() + "'\n";
  for (const Sample& s : samples) {
    if (s.make.empty() && !s.content.empty()) testing::WriteBytes(dir / s.name, s.content);
    if (!s.make.empty()) script += "(" + s.make + ") >/dev/null 2>&1\n";
  }
  testing::Shell(script);
  std::string names;
  for (const Sample& s : samples) names += " '" + s.name + "'";
  std::string report = testing::Shell("cd '" + dir.path() + "' && file -N --mime-type" + names);

  int compared = 0;
  for (const Sample& s : samples) {
    std::string path = dir / s.name;
    if (!testing::FileExists(path)) continue;  // its tool is not installed here
    auto row = CheckFile(brindle::testing::PlainFiles(), path);
    ASSERT_TRUE(row.has_value()) << s.name;
    EXPECT_EQ(row->detected, s.kind) << s.name;
    size_t at = report.find(s.name + ": ");
    if (at == std::string::npos) continue;
    at += s.name.size() + 2;
    std::string theirs = report.substr(at, report.find('\n', at) - at);
    if (theirs.empty() || theirs == "application/octet-stream" || row->mime.empty()) continue;
    ++compared;
    if (theirs == row->mime) continue;
    bool accepted = false;
    for (const Accepted& a : kAccepted) accepted |= a.theirs == theirs && a.ours == row->mime;
    EXPECT_TRUE(accepted) << s.name << ": file says " << theirs << ", we say " << row->mime;
  }
  EXPECT_GE(compared, 15);
}

}  // namespace
}  // namespace brindle::content
