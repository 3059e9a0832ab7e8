#include "content/split.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "cli/atomic_write.h"
#include "cli/descriptor_read.h"
#include "cli/fd.h"
#include "cli/file_system.h"
#include "cli/flags.h"
#include "cli/folder_listing.h"
#include "cli/format.h"
#include "cli/item_records.h"
#include "cli/numbers.h"
#include "cli/output_naming.h"
#include "cli/paths.h"
#include "cli/run.h"
#include "cli/run_control.h"
#include "cli/strings.h"
#include "cli/terminal_text.h"
#include "content/commands.h"
#include "data/checksum_file.h"

namespace brindle::content {

namespace {

constexpr int kMaxParts = 9999;
constexpr size_t kCopyBuffer = 1 << 20;
// The checksum file beside the parts holds one line; anything much longer is not one of ours and
// is not read into memory.
constexpr int64_t kMaxChecksumFile = 64 << 10;
// Added to the full file name, not put in place of its extension: big.zip gets big.zip.sha256.
constexpr const char* kChecksumExt = ".sha256";

using cli::Fd;

// Opens a file for reading without hanging on a named pipe.
cli::Result<int> openRead(cli::FileSystem& fs, const std::string& path) {
  int fd = cli::OpenExpectingFile(fs, path);
  if (fd < 0) return fs.PathFail("open", path);
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// Reads until n bytes or the end.
cli::Result<size_t> readFull(const cli::FileSystem& fs, int fd, char* buf, size_t n,
                             const std::string& path) {
  ssize_t got = cli::ReadFull(fd, buf, n);
  if (got < 0) return fs.PathFail("read", path);
  return static_cast<size_t>(got);
}

// The text of a failure without the path it concerns: the lower-case cause of a path error.
std::string failureText(const cli::Error& err) {
  if (const cli::Error* p = err.FindPath()) {
    std::string msg = cli::PathErr(*p).message();
    // Cuts the path and the two characters after it: for a.001 that is 5 + 2 = 7 characters. The
    // min keeps substr from throwing when the message is shorter than that.
    return msg.substr(std::min(msg.size(), p->path().size() + 2));
  }
  return err.message();
}

// Writes the next count bytes of the source into a new part through the output rules, hashing them on
// the way; returns the number of bytes written (fewer when the source ended early).
cli::Result<int64_t> copyPart(const cli::Output& output, const std::string& part, int src,
                              const std::string& srcPath, int64_t count, std::vector<char>& buf,
                              data::Digest& hash, cli::Progress& progress, int64_t& done, int64_t total) {
  int64_t written = 0;
  auto st = output.Write(part, [&](cli::Sink& out) -> cli::Status {
    while (written < count) {
      if (cli::StopRequested()) return cli::Fail(cli::Stopped());
      size_t want = static_cast<size_t>(std::min<int64_t>(count - written, static_cast<int64_t>(buf.size())));
      auto got = readFull(output.files, src, buf.data(), want, srcPath);
      if (!got) return cli::Fail(got.error());
      if (*got == 0) break;
      hash.Update(buf.data(), *got);
      if (auto w = out.Write(std::string_view(buf.data(), *got)); !w) return w;
      written += static_cast<int64_t>(*got);
      done += static_cast<int64_t>(*got);
      progress.Bytes(done, total);
      if (*got < want) break;
    }
    return {};
  });
  if (!st) return cli::Fail(st.error());
  return written;
}

void removeAll(const cli::Output& output, const std::vector<std::string>& paths) {
  for (const auto& p : paths) output.Remove(p);
}

const char* partWord(size_t n) { return n == 1 ? "part" : "parts"; }

void printParts(cli::Ctx& ctx, const std::vector<std::string>& parts, const std::vector<int64_t>& sizes) {
  std::vector<size_t> shown;
  size_t n = parts.size();
  if (n > 10) {
    for (size_t i = 0; i < 5; ++i) shown.push_back(i);
    shown.push_back(n - 2);
    shown.push_back(n - 1);
  } else {
    for (size_t i = 0; i < n; ++i) shown.push_back(i);
  }
  int width = 0;
  std::vector<std::string> names(n);
  for (size_t i : shown) {
    names[i] = cli::ShownName(parts[i]);
    width = std::max(width, static_cast<int>(names[i].size()));
  }
  for (size_t k = 0; k < shown.size(); ++k) {
    size_t i = shown[k];
    if (n > 10 && k == 5) {
      ctx.Printf("%s\n", ctx.style().Dim(cli::Format("... %zu more parts", n - 7)).c_str());
    }
    ctx.Printf("%-*s  %s\n", width, names[i].c_str(), cli::FormatSize(sizes[i]).c_str());
  }
}

void printHash(cli::Ctx& ctx, const std::string& digest, const std::string& name) {
  ctx.Printf("%s\n", ctx.style().Dim("sha256:").c_str());
  ctx.Print(data::ShownChecksumLine(ctx, digest, name));
}

// The SHA-256 a checksum file lists for name: its line for that name, else its only SHA-256 line.
// Nothing (and no error) when the file does not exist; any other trouble reading it is an error,
// so that a check the user asked for is never skipped quietly.
cli::Result<std::optional<std::string>> expectedDigest(cli::FileSystem& fs, const std::string& sums,
                                                       const std::string& name) {
  int raw = cli::OpenExpectingFile(fs, sums);
  if (raw < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return cli::Fail(fs.PathError("open", sums, errno));
  }
  Fd fd(raw);
  struct stat st;
  if (fs.Fstat(fd.get(), &st) != 0) return fs.PathFail("stat", sums);
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxChecksumFile) {
    return cli::Errorf("%s is not a checksum file of a split", sums.c_str());
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  auto got = readFull(fs, fd.get(), text.data(), text.size(), sums);
  if (!got) return cli::Fail(got.error());
  text.resize(*got);
  std::vector<data::CheckLine> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::string_view line = data::NextLine(rest);
    if (auto parsed = data::ParseCheckLine(line, data::FindAlgo("sha256")))
      lines.push_back(std::move(*parsed));
  }
  for (const auto& l : lines) {
    if (l.name == name) return std::optional<std::string>(cli::ToLowerASCII(l.digest));
  }
  if (lines.size() == 1) return std::optional<std::string>(cli::ToLowerASCII(lines[0].digest));
  return cli::Errorf("%s holds no SHA-256 line for %s", sums.c_str(), name.c_str());
}

cli::Status splitParts(cli::Ctx& ctx, const std::string& file, int64_t partSize, const std::string& out,
                       bool force, bool json) {
  std::string base = cli::BaseName(file);
  struct stat st;
  if (ctx.files().Stat(file, &st, true) != 0) return ctx.files().PathFail("stat", file);
  if (S_ISDIR(st.st_mode)) return cli::Errorf("%s is a folder, not a file", file.c_str());
  int64_t size = st.st_size;
  if (size <= 0) return cli::Errorf("%s is empty, nothing to split", base.c_str());
  int64_t count = size / partSize + (size % partSize != 0 ? 1 : 0);
  if (count > kMaxParts) {
    return cli::Errorf("%s would make %lld parts (the most is %d); use a bigger --size", base.c_str(),
                       static_cast<long long>(count), kMaxParts);
  }

  std::string folder = cli::DirName(file);
  if (!out.empty()) {
    if (ctx.files().Exists(out) && !ctx.files().IsDir(out)) {
      return cli::Usagef("with split, -o must be a folder (%s is a file)", out.c_str());
    }
    folder = out;
  }
  int digits = count < 1000 ? 3 : 4;
  cli::Output check{ctx.files(), "", force, {file}};
  std::vector<std::string> parts;
  for (int i = 1; i <= count; ++i) {
    parts.push_back(cli::JoinPath(folder, PartName(file, digits, i)));
    if (auto c = check.Check(parts.back()); !c) return c;
  }
  std::string sums = cli::JoinPath(folder, base + kChecksumExt);
  if (auto c = check.Check(sums); !c) return c;

  auto fd = openRead(ctx.files(), file);
  if (!fd) return cli::Fail(fd.error());
  Fd src(*fd);
  std::vector<char> buf(kCopyBuffer);
  data::Digest hash(data::DigestKind::kSha256);
  std::vector<std::string> written;
  std::vector<int64_t> sizes;
  int64_t left = size, done = 0;
  ctx.progress().Task(base);
  for (const auto& part : parts) {
    int64_t want = std::min(partSize, left);
    auto n = copyPart(check, part, src.get(), file, want, buf, hash, ctx.progress(), done, size);
    if (!n) {
      removeAll(check, written);
      return cli::Fail(n.error());
    }
    written.push_back(part);
    if (*n < want) {
      removeAll(check, written);
      return cli::Errorf("%s changed while it was being split", base.c_str());
    }
    sizes.push_back(*n);
    left -= *n;
  }
  std::string digest = data::HexDigest(hash.Finish());
  if (auto w = check.Save(sums, data::ChecksumLine(digest, base)); !w) {
    removeAll(check, written);
    return w;
  }
  // The list comes when every part is in place: a failure removes the parts written before it.
  if (json) {
    cli::JValue list = cli::JValue::Array();
    for (size_t i = 0; i < parts.size(); ++i) {
      list.Push(cli::JValue::Object()
                    .Set("output", parts[i])
                    .Set("output_bytes", static_cast<long long>(sizes[i])));
    }
    return ctx.JSON(cli::JValue::Array().Push(cli::JValue::Object()
                                                  .Set("input", file)
                                                  .Set("status", cli::kWritten)
                                                  .Set("input_bytes", static_cast<long long>(size))
                                                  .Set("parts", std::move(list))
                                                  .Set("checksum_file", sums)
                                                  .Set("sha256", digest)));
  }
  printParts(ctx, parts, sizes);
  printHash(ctx, digest, base);
  ctx.Done("split %s into %zu %s", cli::ShownName(base).c_str(), parts.size(), partWord(parts.size()));
  return {};
}

cli::Status joinParts(cli::Ctx& ctx, const std::string& first, const std::string& out, bool force,
                      bool json) {
  FirstPart fp = FindFirstPart(first);
  if (!fp.ok) {
    return cli::Usagef("join needs the first part, a name ending in .001 (got %s)",
                       cli::BaseName(first).c_str());
  }
  struct stat st;
  if (ctx.files().Stat(first, &st, true) != 0) return ctx.files().PathFail("stat", first);
  if (S_ISDIR(st.st_mode)) return cli::Errorf("%s is a folder, not a file", first.c_str());
  std::string name = cli::BaseName(fp.stripped);
  auto parts = FindParts(ctx.files(), first, name + ".", fp.digits);
  if (!parts) return cli::Fail(parts.error());

  std::string target = fp.stripped;
  if (!out.empty()) {
    bool folder = ctx.files().IsDir(out) || out.back() == '/' || out.back() == '\\';
    target = folder ? cli::JoinPath(out, name) : out;
  }
  cli::Output check{ctx.files(), out, force, *parts};
  if (auto c = check.Check(target); !c) return c;
  std::string sums = fp.stripped + kChecksumExt;
  auto expected = expectedDigest(ctx.files(), sums, name);
  if (!expected) return cli::Fail(expected.error());

  std::vector<char> buf(kCopyBuffer);
  data::Digest hash(data::DigestKind::kSha256);
  std::string digest;
  std::vector<int64_t> sizes;
  int64_t all = 0, done = 0;
  for (size_t i = 0; ctx.progress().counting() && i < parts->size(); ++i) {
    struct stat ps;
    if (ctx.files().Stat((*parts)[i], &ps, true) == 0 && S_ISREG(ps.st_mode)) all += ps.st_size;
  }
  ctx.progress().Task(name);
  auto w = check.Write(target, [&](cli::Sink& sink) -> cli::Status {
    for (const auto& part : *parts) {
      auto fd = openRead(ctx.files(), part);
      if (!fd) return cli::Fail(fd.error());
      Fd src(*fd);
      int64_t total = 0;
      for (;;) {
        auto got = readFull(ctx.files(), src.get(), buf.data(), buf.size(), part);
        if (!got) return cli::Errorf("%s: %s", part.c_str(), failureText(got.error()).c_str());
        if (*got == 0) break;
        hash.Update(buf.data(), *got);
        // A write error names the output: the part read fine.
        if (auto s = sink.Write(std::string_view(buf.data(), *got)); !s) return s;
        total += static_cast<int64_t>(*got);
        done += static_cast<int64_t>(*got);
        ctx.progress().Bytes(done, all);
        if (*got < buf.size()) break;
      }
      sizes.push_back(total);
    }
    // Checked before the file takes its name: a mismatch leaves nothing under it.
    digest = data::HexDigest(hash.Finish());
    if (*expected && **expected != digest) {
      return cli::Errorf("the joined parts do not match %s (SHA-256 %s, expected %s); %s was not written",
                         sums.c_str(), digest.c_str(), (*expected)->c_str(), target.c_str());
    }
    return {};
  });
  if (!w) return w;
  std::string outName = cli::BaseName(target);
  if (json) {
    cli::JValue list = cli::JValue::Array();
    for (size_t i = 0; i < parts->size(); ++i) {
      list.Push(cli::JValue::Object()
                    .Set("input", (*parts)[i])
                    .Set("input_bytes", static_cast<long long>(sizes[i])));
    }
    return ctx.JSON(cli::JValue::Array().Push(cli::JValue::Object()
                                                  .Set("input", first)
                                                  .Set("status", cli::kWritten)
                                                  .Set("output", target)
                                                  .Set("output_bytes", static_cast<long long>(done))
                                                  .Set("parts", std::move(list))
                                                  .Set("sha256", digest)
                                                  .Set("checked", expected->has_value())));
  }
  printParts(ctx, *parts, sizes);
  printHash(ctx, digest, outName);
  ctx.Done("joined %zu %s into %s", parts->size(), partWord(parts->size()), cli::ShownName(outName).c_str());
  return {};
}

}  // namespace

// The folder is dropped, so callers join it on again: /a/big.zip with 3 digits and n = 7 gives
// big.zip.007.
std::string PartName(const std::string& file, int digits, int n) {
  return cli::Format("%s.%0*d", cli::BaseName(file).c_str(), digits, n);
}

// Leading zeros are stripped and exactly 1 must remain: big.zip.0001 gives stripped big.zip and 4
// digits, while .010 leaves 10 and .000 leaves nothing, so both fail. On failure ok stays false
// and the other fields keep their defaults.
FirstPart FindFirstPart(const std::string& path) {
  FirstPart fp;
  std::string base = cli::BaseName(path);
  size_t dot = base.rfind('.');
  if (dot == std::string::npos) return fp;
  std::string suffix = base.substr(dot + 1);
  if (suffix.size() < 3) return fp;
  if (!std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; })) return fp;
  size_t nz = suffix.find_first_not_of('0');
  if (nz == std::string::npos || suffix.substr(nz) != "1") return fp;
  fp.ok = true;
  fp.stripped = path.substr(0, path.size() - suffix.size() - 1);
  fp.digits = static_cast<int>(suffix.size());
  return fp;
}

cli::Result<std::vector<std::string>> FindParts(cli::FileSystem& fs, const std::string& first,
                                                const std::string& prefix, int digits) {
  std::string folder = cli::DirName(first);
  std::map<int64_t, bool> present;
  int64_t largest = 0;
  cli::Status status = cli::ListFolder(fs, folder, [&](const cli::FolderEntry& d) {
    std::string_view name = d.name;
    if (name.size() != prefix.size() + static_cast<size_t>(digits) ||
        name.substr(0, prefix.size()) != prefix) {
      return;
    }
    std::string_view num = name.substr(prefix.size());
    if (!std::all_of(num.begin(), num.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
    bool isDir = d.type == DT_DIR;
    if (d.type == DT_UNKNOWN) {
      struct stat st;
      isDir = fs.StatAt(d.folderFd, std::string(name), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir) return;
    if (num.size() > 18) return;  // beyond any part number that can be written
    int64_t n = 0;
    for (char c : num) n = n * 10 + (c - '0');
    present[n] = true;
    largest = std::max(largest, n);
  });
  if (!status) return cli::Fail(status.error());
  if (!present.count(1)) return cli::Errorf("%s: %s", first.c_str(), "no such file or directory");
  std::vector<std::string> parts;
  for (int64_t i = 1; i <= largest; ++i) {
    std::string path =
        cli::JoinPath(folder, prefix + cli::Format("%0*lld", digits, static_cast<long long>(i)));
    if (!present.count(i)) return cli::Errorf("missing part %s, cannot join a gap", path.c_str());
    parts.push_back(std::move(path));
  }
  return parts;
}

namespace {

constexpr std::string_view kExamples[] = {
    "brindle split big.zip --size 25MB", "brindle split --join big.zip.001",
    "brindle split video.mov --size 100MB -o /media/usb/parts", "brindle split backup.tar --size 1000000000"};
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "file",
     .kind = cli::ArgKind::kFile,
     .multi = false,
     .required = true,
     .desc = "the file to split, or the first part to join"},
};

}  // namespace

constinit const cli::Command kSplitFile = {
    .name = "split-file",
    .alias = "split",
    .group = cli::Group::kFiles,
    .summary = "Split a big file into numbered parts, or join them back",
    .usage = "[flags] <file>",
    .examples = kExamples,
    .glob = true,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      int64_t* size = f.Size("size", "",
                             "size of each part, like `25MB` (1 KB = 1024 bytes, 1 MB = 1024 KB, 1 GB = 1024 "
                             "MB; parts that fit a 1 GB stick: --size 1000000000)");
      bool* join = f.Bool("join", "join the parts back together, given the first part");
      std::string* out = f.Out("`path` to write the parts into, or the joined file or its folder");
      bool* force = f.Force();
      bool* json = f.Bool("json", "print the parts and the checksum as JSON instead of the list");
      cli::Flags* flags = &f;
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        if (args.empty()) return cli::Usagef("give the file to split, or the first part to join");
        if (args.size() > 1) return cli::Usagef("one file at a time (got %zu)", args.size());
        if (*join) {
          if (flags->Given("size")) return cli::Usagef("drop --size when joining");
          return joinParts(ctx, args[0], *out, *force, *json);
        }
        if (flags->Given("size") && *size > 0) return splitParts(ctx, args[0], *size, *out, *force, *json);
        return cli::Usagef("give the size of each part with --size, like --size 25MB");
      };
    },
    .tool = {.args = kToolArgs},
};

}  // namespace brindle::content
