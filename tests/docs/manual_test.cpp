// The manual pages' own text: a table entry for every command, the sections each page needs, a page
// under every alias that man follows to the command's page, and examples that run as written.
#include "docs/manual_text.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/numbers.h"
#include "docs/man_page.h"
#include "registry/registry.h"
#include "support/testutil.h"

namespace brindle::docs {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const cli::Command* byName(std::string_view name) {
  for (const cli::Command* c : registry::Commands()) {
    if (c->name == name) return c;
  }
  return nullptr;
}

bool takesSize(const cli::Command& c) {
  auto flags = c.FlagSpecs();
  return std::any_of(flags.begin(), flags.end(),
                     [](const auto& f) { return f.kind == cli::FlagKind::kSize; });
}

// The shell's exit status of a command and what it printed (standard error included).
struct Ran {
  int status = -1;
  std::string out;
};
Ran sh(const std::string& cmd) {
  Ran r;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(Manual, EveryCommandHasAnEntryAndEveryEntryACommand) {
  for (const cli::Command* c : registry::Commands()) {
    const ManualText* m = ManualFor(*c);
    ASSERT_NE(m, nullptr) << c->name;
    EXPECT_FALSE(m->examples.empty()) << c->name;
    // Each example runs the command it is listed under, by either of its names.
    for (const ManualExample& e : m->examples) {
      const std::string line(e.line);
      EXPECT_TRUE(contains(line, "brindle " + std::string(c->name) + " ") ||
                  contains(line, "brindle " + std::string(c->alias) + " ") ||
                  line.ends_with("brindle " + std::string(c->alias)) ||
                  line.ends_with("brindle " + std::string(c->name)))
          << line;
      EXPECT_FALSE(e.says.empty()) << line;
    }
  }
  for (const ManualText& m : ManualTexts()) {
    ASSERT_NE(m.command, nullptr);
    const auto rows = registry::Commands();
    EXPECT_NE(std::find(rows.begin(), rows.end(), m.command), rows.end()) << m.command->name;
  }
  EXPECT_EQ(ManualTexts().size(), registry::Commands().size());
}

TEST(Manual, EveryPageHasTheSectionsThatApply) {
  for (const cli::Command* c : registry::Commands()) {
    const std::string page = CommandPage(*c, "1");
    const ManualText* m = ManualFor(*c);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(contains(page, ".SH EXAMPLES\n")) << c->name;
    for (const ManualExample& e : m->examples) EXPECT_TRUE(contains(page, RoffText(e.line))) << e.line;
    EXPECT_TRUE(contains(page, ".SH \"EXIT STATUS\"\n.TP\n.B 0\n")) << c->name;
    EXPECT_TRUE(contains(page, ".B 2\nA usage error")) << c->name;
    EXPECT_TRUE(contains(page, "signal") || contains(page, "SIGINT")) << c->name;
    // Every command that writes pictures says what becomes of their metadata and colour.
    const bool pictures = c->group == cli::Group::kImages;
    EXPECT_EQ(contains(page, ".SH \"METADATA AND COLOUR\"\n"), pictures || !m->metadata.empty()) << c->name;
    if (pictures) {
      for (const char* word : {"EXIF", "orientation", "profile"}) {
        EXPECT_TRUE(contains(page, word)) << c->name << ": " << word;
      }
    }
    // A command that takes or shows a size says what a kilobyte is.
    const bool sizes = takesSize(*c) || m->showsSizes;
    EXPECT_EQ(contains(page, ".SH SIZES\n"), sizes) << c->name;
    if (sizes) {
      EXPECT_TRUE(contains(page, "1 KB = 1024 bytes")) << c->name;
    }
  }
  // The page says what the size parser does: binary units.
  EXPECT_EQ(cli::ParseSize("1KB").value_or(-1), 1024);
  EXPECT_EQ(cli::ParseSize("1MB").value_or(-1), 1048576);
  EXPECT_EQ(cli::ParseSize("1.5MB").value_or(-1), 1572864);
  EXPECT_EQ(cli::ParseSize("2 kib").value_or(-1), 2048);
  EXPECT_EQ(cli::FormatSize(1536), "1.50 KB");
  EXPECT_EQ(cli::FormatSize(512), "512 B");
}

TEST(Manual, SignalsAreToldWhereACommandDiffers) {
  const std::string rename = CommandPage(*byName("batch-rename-files"), "1");
  EXPECT_TRUE(contains(rename, "stop the run between two renames")) << rename;
  EXPECT_FALSE(contains(rename, "ends by that signal"));
  EXPECT_TRUE(contains(CommandPage(*byName("hash-generator"), "1"), "ends by that signal"));
}

TEST(Manual, AliasPagesPointAtTheCommandPage) {
  for (const cli::Command* c : registry::Commands()) {
    ASSERT_FALSE(c->alias.empty()) << c->name;
    EXPECT_EQ(AliasPage(*c), ".so man1/" + PageName(*c) + ".1\n");
    EXPECT_EQ(AliasPageName(*c), "brindle-" + std::string(c->alias));
  }
  cli::Command bare{.name = "bare"};
  EXPECT_EQ(AliasPage(bare), "");
}

#ifdef BRINDLE_DOCS_DIR
// man follows each alias's page to the command's own: run from a man root, as man does for an
// installed page, the two render the same.
TEST(Manual, ManRendersEveryAliasAsItsCommand) {
  if (sh("command -v man").status != 0) GTEST_SKIP() << "man-db is not installed";
  testing::TempDir root;
  ASSERT_EQ(
      sh("ln -s " + quoted(std::string(BRINDLE_DOCS_DIR) + "/man") + " " + quoted(root / "man1")).status, 0);
  for (const cli::Command* c : registry::Commands()) {
    const std::string alias = "man1/" + AliasPageName(*c) + ".1", page = "man1/" + PageName(*c) + ".1";
    const std::string man = "cd " + quoted(root.path()) + " && MANWIDTH=80 man --warnings -E UTF-8 -l ";
    Ran viaAlias = sh(man + alias), direct = sh(man + page);
    EXPECT_EQ(viaAlias.status, 0) << c->alias << ": " << viaAlias.out;
    EXPECT_TRUE(contains(viaAlias.out, "NAME\n       brindle-" + std::string(c->name) + " ")) << viaAlias.out;
    EXPECT_EQ(viaAlias.out, direct.out) << c->alias;
  }
  // Every page the generator wrote is a command's, an alias's, the overview or the server's.
  Ran listed = sh("ls " + quoted(std::string(BRINDLE_DOCS_DIR) + "/man"));
  EXPECT_EQ(testing::SplitLines(listed.out).size(), 2 * registry::Commands().size() + 2) << listed.out;
}

// A 24-bit BMP of a colour gradient: the source the picture fixtures are converted from.
std::string gradientBMP(int width, int height, int shift) {
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  const uint32_t pixels = static_cast<uint32_t>(rowBytes * height), size = 54 + pixels;
  std::string b = "BM";
  auto le = [&b](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  le(size, 4), le(0, 4), le(54, 4), le(40, 4), le(static_cast<uint32_t>(width), 4);
  le(static_cast<uint32_t>(height), 4), le(1, 2), le(24, 2), le(0, 4), le(pixels, 4);
  le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      row += static_cast<char>((x * 255 / width + shift) & 0xFF);
      row += static_cast<char>((y * 255 / height) & 0xFF);
      row += static_cast<char>(((x + y) * 127 / (width + height) + 64) & 0xFF);
    }
    row.resize(static_cast<size_t>(rowBytes), '\0');
    b += row;
  }
  return b;
}

std::string pseudoRandomBytes(size_t n) {
  std::string s(n, '\0');
  uint64_t x = 0x9E3779B97F4A7C15u;
  for (char& c : s) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x & 0xFF);
  }
  return s;
}

// The files the examples name, made in dir (the pictures with brindle itself).
void makeExampleFiles(const testing::TempDir& dir, const std::string& brindle) {
  dir.Write("photo.bmp", gradientBMP(800, 600, 0));
  dir.Write("other.bmp", gradientBMP(300, 200, 90));
  const std::string in = "cd " + quoted(dir.path()) + " && " + quoted(brindle);
  for (const std::string& step :
       {in + " convert photo.bmp --to jpg -o photo.jpg", in + " convert other.bmp --to jpg -o scan2.jpg",
        in + " convert photo.bmp --to png -o screenshot.png", in + " qr brindle -q -o logo.png",
        "cd " + quoted(dir.path()) +
            " && mkdir album && cp photo.jpg scan1.jpg && cp photo.jpg album/copy-of-photo.jpg && cp "
            "scan2.jpg album/beach.jpg && rm photo.bmp other.bmp"}) {
    Ran r = sh(step);
    ASSERT_EQ(r.status, 0) << step << ": " << r.out;
  }
  dir.Write("notes.txt", "Meeting notes. The istanbul office opens in June.\nBring the slides.\n");
  dir.Write("emails.txt",
            "ann@example.com\nbob@example.com\nAnn@example.com\n  bob@example.com\nann@example.com\n");
  dir.Write("key_names.txt", "User Name\nlast login time\n");
  dir.Write("data.json", R"({"name":"brindle","tags":["photos","files"],"version":{"major":1,"minor":2}})");
  dir.Write("contacts.csv", "name,age,member\nAnn,34,true\nBob,,false\n");
  dir.Write("prices.csv", "item;price\ntea;2.50\ncoffee;3.10\n");
  dir.Write("token.txt", "aGVsbG8gd29ybGQK\n");
  dir.Write("big.zip", pseudoRandomBytes(size_t{3} << 20));
  dir.Write("download.iso", pseudoRandomBytes(size_t{1} << 16));
}

// Every example line of every page, run in a fresh copy of a folder holding the files the
// examples name, exits 0.
TEST(Manual, EveryExampleRunsAsWritten) {
  const std::string brindle = BRINDLE_BINARY;
  const std::string bin = brindle.substr(0, brindle.rfind('/'));
  testing::TempDir files, runs;
  makeExampleFiles(files, brindle);
  int n = 0;
  for (const ManualText& m : ManualTexts()) {
    for (const ManualExample& e : m.examples) {
      const std::string here = runs / ("example-" + std::to_string(++n));
      Ran r =
          sh("cp -a " + quoted(files.path()) + " " + quoted(here) + " && cd " + quoted(here) +
             " && PATH=" + quoted(bin) + ":\"$PATH\" sh -c " + quoted(std::string(e.line)) + " </dev/null");
      EXPECT_EQ(r.status, 0) << m.command << ": " << e.line << "\n" << r.out;
    }
  }
  EXPECT_GT(n, static_cast<int>(registry::Commands().size()));
}
#endif

}  // namespace
}  // namespace brindle::docs
