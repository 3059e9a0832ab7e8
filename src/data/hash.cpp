#include "data/hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "cli/descriptor_read.h"
#include "cli/fd.h"
#include "cli/file_system.h"
#include "cli/format.h"
#include "cli/json_out.h"
#include "cli/read_file.h"
#include "cli/run.h"
#include "cli/run_control.h"
#include "cli/strings.h"
#include "data/commands.h"

namespace brindle::data {

namespace {

// One result line of a check on standard output.
void printResult(cli::Ctx& ctx, const std::string& name, const char* result) {
  ctx.Print(CheckResultLine(name, result));
}

// One read asks for at most this much, 1 MiB, which is also the size of the shared buffer in
// HashReader.
constexpr size_t kBlock = 1 << 20;

using cli::Fd;

cli::Result<int> openRead(cli::FileSystem& fs, const std::string& path) {
  // A name read from a checksum file may hold a NUL byte, which no file name can.
  if (path.find('\0') != std::string::npos) return cli::Fail(fs.PathError("open", path, EINVAL));
  int fd = cli::OpenToRead(fs, path);
  if (fd < 0) return fs.PathFail("open", path);
#ifdef POSIX_FADV_SEQUENTIAL
  (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return fd;
}

// Opens a file named in a checksum file: it is looked at first, and anything but a regular file
// (a folder, a pipe, a device, a socket) is refused without being opened, so no pipe's writer
// sees a reader and no device's driver runs its open code. The file opened must be the one looked
// at; it is opened without blocking, so a pipe put in its place meanwhile cannot hold the check.
cli::Result<int> openListed(cli::FileSystem& fs, const std::string& path) {
  if (path.find('\0') != std::string::npos) return cli::Fail(fs.PathError("open", path, EINVAL));
  struct stat seen;
  if (fs.Stat(path, &seen, true) != 0) return fs.PathFail("stat", path);
  if (S_ISDIR(seen.st_mode)) return cli::Fail(fs.PathError("open", path, EISDIR));
  if (!S_ISREG(seen.st_mode)) return cli::Fail(fs.PathError("open", path, EINVAL));
  auto sameFile = [&](int fd) {
    struct stat st;
    return fs.Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == seen.st_dev &&
           st.st_ino == seen.st_ino;
  };
#ifdef __linux__
  // On Linux the name is first opened as a bare reference (which runs no
  // driver's open and makes no pipe reader), checked, and reopened for reading through that
  // reference, so nothing put in its place after the look can be reached. A file system
  // that takes no bare references goes the way below, as other systems do (the Windows port's
  // O_PATH has no /proc to reopen it through).
  int ref = fs.Open(path, O_PATH | O_NOCTTY);
  if (ref >= 0) {
    const bool same = sameFile(ref);
    int fd = -1;
    if (same) fd = fs.ReopenForReading(ref);
    const int err = errno;
    ::close(ref);
    if (!same) return cli::Fail(fs.PathError("open", path, EAGAIN));
    if (fd >= 0) {
      (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
      return fd;
    }
    if (err != ENOENT) return cli::Fail(fs.PathError("open", path, err));
  }
#endif
  int fd = cli::OpenExpectingFile(fs, path);
  if (fd < 0) return fs.PathFail("open", path);
  if (!sameFile(fd)) {
    ::close(fd);
    return cli::Fail(fs.PathError("open", path, EAGAIN));
  }
#ifdef POSIX_FADV_SEQUENTIAL
  (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return fd;
}

// Hashes one input: "-" is standard input (never closed here), anything else a file that is
// opened, read once and closed. The bytes read are reported to the progress line.
cli::Result<HashResult> hashInput(cli::Ctx& ctx, const std::string& name,
                                  const std::vector<const HashAlgo*>& algos) {
  if (name == "-") {
    cli::ProgressSource counted(ctx.Stdin(), ctx.progress(), -1);
    return HashReader(counted, algos);
  }
  auto fd = openRead(ctx.files(), name);
  if (!fd) return cli::Fail(fd.error());
  Fd owned(*fd);
  cli::FdSource src(owned.get(), name);
  cli::ProgressSource counted(src, ctx.progress(), cli::RegularFileSize(owned.get()));
  return HashReader(counted, algos);
}

// The number of lines runCheck will verify, so that its progress can say "[3/16]".
int64_t countCheckLines(std::string_view rest, const HashAlgo* fixed) {
  int64_t n = 0;
  while (!rest.empty()) {
    std::string_view line = NextLine(rest);
    if (!BlankLine(line) && ParseCheckLine(line, fixed)) ++n;
  }
  return n;
}

cli::Status runCheck(cli::Ctx& ctx, const std::string& file, const HashAlgo* fixed, bool ignoreMissing) {
  auto text = cli::ReadFile(ctx.files(), file);
  if (!text) return cli::Fail(cli::PathErr(text.error()));
  std::string_view rest = *text;
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  const int64_t toVerify = ctx.progress().counting() ? countCheckLines(rest, fixed) : 0;

  int64_t improper = 0, proper = 0, mismatched = 0, unreadable = 0, verified = 0;
  while (!rest.empty()) {
    std::string_view line = NextLine(rest);
    if (BlankLine(line)) continue;

    auto parsed = ParseCheckLine(line, fixed);
    if (!parsed) {
      ++improper;
      continue;
    }
    ++proper;
    const std::string& name = parsed->name;
    ctx.progress().Item(proper, toVerify, name);
    cli::Result<HashResult> got;
    if (name == "-") {
      cli::ProgressSource counted(ctx.Stdin(), ctx.progress(), -1);
      got = HashReader(counted, {parsed->algo});
    } else {
      auto fd = openListed(ctx.files(), name);
      if (!fd) {
        if (fd.error().errnum() == ENOENT && ignoreMissing) continue;
        printResult(ctx, name, "FAILED open or read");
        ctx.EndItem();
        ++unreadable;
        continue;
      }
      Fd owned(*fd);
      cli::FdSource src(owned.get(), name);
      cli::ProgressSource counted(src, ctx.progress(), cli::RegularFileSize(owned.get()));
      got = HashReader(counted, {parsed->algo});
    }
    if (!got) {
      printResult(ctx, name, "FAILED open or read");
      ctx.EndItem();
      ++unreadable;
      continue;
    }
    ++verified;
    if (cli::EqualFoldASCII(got->digests[0], parsed->digest)) {
      printResult(ctx, name, "OK");
    } else {
      printResult(ctx, name, "FAILED");
      ++mismatched;
    }
    ctx.EndItem();
  }

  return ReportCheckCounts(ctx, {improper, proper, mismatched, unreadable, verified});
}

cli::Status printDigests(cli::Ctx& ctx, std::vector<std::string> inputs,
                         const std::vector<const HashAlgo*>& algos, bool all, bool json) {
  if (inputs.empty()) inputs.push_back("-");
  bool failed = false;
  cli::JValue records = cli::JValue::Array();
  int64_t number = 0, total = static_cast<int64_t>(inputs.size());
  for (const std::string& name : inputs) {
    ctx.progress().Item(++number, total, name);
    auto got = hashInput(ctx, name, algos);
    if (!got) {
      ctx.WarnPath(got.error());
      failed = true;
      continue;
    }
    if (json) {
      cli::JValue rec = cli::JValue::Object();
      rec.Set("name", name);
      rec.Set("size", static_cast<long long>(got->size));
      for (size_t i = 0; i < algos.size(); ++i) rec.Set(algos[i]->name, got->digests[i]);
      records.Push(std::move(rec));
    } else if (all) {
      for (size_t i = 0; i < algos.size(); ++i) {
        ctx.Print(ShownChecksumLine(ctx, got->digests[i], name, algos[i]->name));
      }
    } else {
      ctx.Print(ShownChecksumLine(ctx, got->digests[0], name));
    }
    ctx.EndItem();
  }
  if (json) {
    cli::JValue doc = records.items().empty() ? cli::JValue() : std::move(records);
    if (auto st = ctx.JSON(doc); !st) return st;
  }
  if (failed) return cli::Fail(cli::Error::Reported());
  return {};
}

}  // namespace

cli::Result<HashResult> HashReader(cli::Source& src, const std::vector<const HashAlgo*>& algos) {
  std::vector<Digest> states;
  states.reserve(algos.size());
  for (const HashAlgo* a : algos) states.emplace_back(a->kind);

  // One block buffer for the whole process: the program is single-threaded, and reallocating a
  // megabyte for every small file would cost more than hashing it.
  static thread_local std::unique_ptr<char[]> buf(new char[kBlock]);
  HashResult res;
  for (;;) {
    if (cli::StopRequested()) return cli::Fail(cli::Stopped());
    auto n = src.Read(buf.get(), kBlock);
    if (!n) return cli::Fail(n.error());
    if (*n == 0) break;
    res.size += static_cast<int64_t>(*n);
    for (auto& d : states) d.Update(buf.get(), *n);
  }
  for (auto& d : states) res.digests.push_back(HexDigest(d.Finish()));
  return res;
}

cli::Result<HashResult> HashFile(cli::FileSystem& fs, const std::string& path,
                                 const std::vector<const HashAlgo*>& algos) {
  auto fd = openRead(fs, path);
  if (!fd) return cli::Fail(fd.error());
  Fd owned(*fd);
  cli::FdSource src(owned.get(), path);
  return HashReader(src, algos);
}

namespace {

constexpr std::string_view kExamples[] = {"brindle hash-generator download.iso",
                                          "brindle hash --algo sha512 --json video.mp4",
                                          "brindle hash --check SHA256SUMS --ignore-missing"};
// The JSON form, for hosts that offer typed results: one record per input, with a digest under
// each algorithm's name.
constexpr std::string_view kResultSchema =
    R"({"type":"array","items":{"type":"object",)"
    R"("properties":{"name":{"type":"string"},"size":{"type":"integer"},"md5":{"type":"string"},)"
    R"("sha1":{"type":"string"},"sha256":{"type":"string"},"sha512":{"type":"string"}},)"
    R"("required":["name","size"]}})";
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "files",
     .kind = cli::ArgKind::kFile,
     .multi = true,
     .required = false,
     .desc = "the files to hash; or give the text itself in text; leave both out with check",
     .orInputFlag = "give check to verify a checksum file"},
};

}  // namespace

constinit const cli::Command kHashGenerator = {
    .name = "hash-generator",
    .alias = "hash",
    .group = cli::Group::kTextData,
    .summary = "Print MD5, SHA-1, SHA-256 or SHA-512 checksums, and check a checksum file",
    .usage = "[flags] [file...]",
    .examples = kExamples,
    .glob = true,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      std::string* algo =
          f.String("a,algo", "sha256", "which hash to print: `algo` (md5, sha1, sha256, sha512)");
      std::vector<std::string> algoNames;
      for (const HashAlgo& a : HashAlgos()) algoNames.push_back(a.name);
      f.Choices(std::move(algoNames), "unknown --algo %s (choose md5, sha1, sha256 or sha512)");
      bool* all = f.Bool("all", "every algorithm for each input");
      std::string* check =
          f.String("c,check", "", "verify the files listed in a checksum `file`", cli::FlagRole::kInputFile);
      bool* ignoreMissing = f.Bool("ignore-missing", "with --check, skip names that are not on disk");
      bool* json = f.JSON();
      return [&f, algo, all, check, ignoreMissing, json](cli::Ctx& ctx,
                                                         std::vector<std::string> args) -> cli::Status {
        const HashAlgo* chosen = FindAlgo(cli::ToLowerASCII(cli::TrimSpace(*algo)));
        if (chosen == nullptr) {
          return cli::Usagef("unknown --algo %s (choose md5, sha1, sha256 or sha512)",
                             cli::Quote(*algo).c_str());
        }
        if (f.Given("check")) {
          if (check->empty()) return cli::Usagef("name the checksum file after --check");
          if (*all) return cli::Usagef("--all cannot be used with --check");
          if (*json) return cli::Usagef("--json cannot be used with --check");
          if (!args.empty()) {
            return cli::Usagef("--check reads its names from the file; do not name other inputs");
          }
          return runCheck(ctx, *check, f.Given("algo") ? chosen : nullptr, *ignoreMissing);
        }
        if (*ignoreMissing) return cli::Usagef("--ignore-missing only works with --check");
        std::vector<const HashAlgo*> algos;
        if (*all) {
          for (const HashAlgo& a : HashAlgos()) algos.push_back(&a);
        } else {
          algos.push_back(chosen);
        }
        return printDigests(ctx, std::move(args), algos, *all, *json);
      };
    },
    .tool = {.readOnly = true,
             .idempotent = true,
             .args = kToolArgs,
             .takesText = true,
             .result = {.schema = kResultSchema, .member = "files", .notWith = cli::FlagRole::kInputFile}},
};

}  // namespace brindle::data
