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
#include "cli/terminal_text.h"
#include "data/commands.h"

namespace brindle::data {

namespace {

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

bool blankLine(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    char32_t r = cli::DecodeRune(s, i, &len);
    if (r == 0xFFFD && len == 1) return false;
    if (!cli::IsSpaceRune(r)) return false;
    i += len;
  }
  return true;
}

bool allHex(std::string_view s) {
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return true;
}

// "TAG (name) = digest" with TAG one of MD5, SHA1, SHA256, SHA512.
bool parseBSDLine(std::string_view line, std::string_view& digest, std::string_view& name) {
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return false;
  std::string_view tag = line.substr(0, sp);
  bool known = false;
  for (const HashAlgo& a : HashAlgos()) {
    if (tag == a.bsdTag) known = true;
  }
  if (!known) return false;
  std::string_view rest = line.substr(sp + 1);
  if (rest.empty() || rest.front() != '(') return false;
  size_t end = rest.rfind(") = ");
  if (end == std::string_view::npos || end < 1) return false;
  name = rest.substr(1, end - 1);
  digest = rest.substr(end + 4);
  return !name.empty() && !digest.empty();
}

// "digest  name" (text mode) or "digest *name" (binary mode).
bool parseGNULine(std::string_view line, std::string_view& digest, std::string_view& name) {
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos || sp == 0) return false;
  if (sp + 1 >= line.size()) return false;
  char mode = line[sp + 1];
  if (mode != ' ' && mode != '*') return false;
  digest = line.substr(0, sp);
  name = line.substr(sp + 2);
  return !name.empty();
}

// Undoes EscapeName: \\n, \\r and \\\\ become their bytes; any other backslash makes the name
// unreadable.
std::optional<std::string> unescapeName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      out += name[i];
      continue;
    }
    if (++i == name.size()) return std::nullopt;
    switch (name[i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// One result line of a check, "name: OK", escaped like a checksum line so that a name holding a
// line feed stays on one line.
void printResult(cli::Ctx& ctx, const std::string& name, const char* result) {
  if (!cli::SafeForTerminal(EscapeName(name))) {
    ctx.Print(cli::ShownName(name) + ": " + result + "\n");
  } else if (NeedsEscape(name)) {
    ctx.Print("\\" + EscapeName(name) + ": " + result + "\n");
  } else {
    ctx.Print(name + ": " + result + "\n");
  }
}

// The number of lines runCheck will verify, so that its progress can say "[3/16]".
int64_t countCheckLines(std::string_view rest, const HashAlgo* fixed) {
  int64_t n = 0;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!blankLine(line) && ParseCheckLine(line, fixed)) ++n;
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
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (blankLine(line)) continue;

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

  if (improper == 1) {
    ctx.Warnf("1 line is improperly formatted");
  } else if (improper > 1) {
    ctx.Warnf("%lld lines are improperly formatted", static_cast<long long>(improper));
  }
  if (mismatched == 1) {
    ctx.Warnf("WARNING: 1 computed checksum did NOT match");
  } else if (mismatched > 1) {
    ctx.Warnf("WARNING: %lld computed checksums did NOT match", static_cast<long long>(mismatched));
  }
  if (unreadable == 1) {
    ctx.Warnf("WARNING: 1 listed file could not be read");
  } else if (unreadable > 1) {
    ctx.Warnf("WARNING: %lld listed files could not be read", static_cast<long long>(unreadable));
  }
  if (proper == 0) {
    ctx.Warnf("no properly formatted checksum lines found");
    return cli::Fail(cli::Error::Reported());
  }
  if (verified == 0) {
    ctx.Warnf("no file was verified");
    return cli::Fail(cli::Error::Reported());
  }
  if (mismatched > 0 || unreadable > 0) return cli::Fail(cli::Error::Reported());
  return {};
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

const std::vector<HashAlgo>& HashAlgos() {
  static const std::vector<HashAlgo> table = {
      {"md5", "MD5", DigestKind::kMd5, 32},
      {"sha1", "SHA1", DigestKind::kSha1, 40},
      {"sha256", "SHA256", DigestKind::kSha256, 64},
      {"sha512", "SHA512", DigestKind::kSha512, 128},
  };
  return table;
}

const HashAlgo* FindAlgo(std::string_view name) {
  for (const HashAlgo& a : HashAlgos()) {
    if (name == a.name) return &a;
  }
  return nullptr;
}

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

std::optional<CheckLine> ParseCheckLine(std::string_view line, const HashAlgo* fixed) {
  // A leading backslash marks a line whose name is escaped.
  bool escaped = !line.empty() && line.front() == '\\';
  if (escaped) line.remove_prefix(1);
  std::string_view digest, name;
  CheckLine out;
  const HashAlgo* named = nullptr;  // from an "algo:" prefix on the digest
  if (parseBSDLine(line, digest, name)) {
    out.bsd = true;
  } else if (!parseGNULine(line, digest, name)) {
    return std::nullopt;
  } else if (size_t colon = digest.find(':'); colon != std::string_view::npos) {
    named = FindAlgo(digest.substr(0, colon));
    if (named == nullptr) return std::nullopt;
    digest.remove_prefix(colon + 1);
  }
  if (!allHex(digest)) return std::nullopt;
  if (named != nullptr) {
    if (fixed != nullptr && fixed != named) return std::nullopt;
    if (static_cast<size_t>(named->hexLen) != digest.size()) return std::nullopt;
    out.algo = named;
  } else if (fixed != nullptr) {
    if (static_cast<size_t>(fixed->hexLen) != digest.size()) return std::nullopt;
    out.algo = fixed;
  } else {
    for (const HashAlgo& a : HashAlgos()) {
      if (static_cast<size_t>(a.hexLen) == digest.size()) {
        out.algo = &a;
        break;
      }
    }
    if (out.algo == nullptr) return std::nullopt;
  }
  out.digest = std::string(digest);
  if (escaped) {
    auto plain = unescapeName(name);
    if (!plain) return std::nullopt;
    out.name = std::move(*plain);
  } else {
    out.name = std::string(name);
  }
  return out;
}

std::string ShownChecksumLine(const cli::Ctx& ctx, std::string_view digest, std::string_view name,
                              std::string_view prefix) {
  if (!ctx.StdoutTTY() || cli::SafeForTerminal(EscapeName(name))) return ChecksumLine(digest, name, prefix);
  std::string line;
  if (!prefix.empty()) line.append(prefix).append(":");
  line.append(digest).append("  ").append(cli::ShownName(name)).append("\n");
  return line;
}

bool NeedsEscape(std::string_view name) { return name.find_first_of("\n\r\\") != std::string_view::npos; }

std::string EscapeName(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 8);
  for (char c : name) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ChecksumLine(std::string_view digest, std::string_view name, std::string_view prefix) {
  std::string line;
  bool escape = NeedsEscape(name);
  if (escape) line += '\\';
  if (!prefix.empty()) line.append(prefix).append(":");
  line.append(digest).append("  ");
  if (escape) {
    line += EscapeName(name);
  } else {
    line.append(name);
  }
  line += '\n';
  return line;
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
