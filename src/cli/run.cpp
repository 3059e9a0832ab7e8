#include "cli/run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <new>

#include "cli/app.h"
#include "cli/file_system.h"
#include "cli/output.h"
#include "cli/text.h"

namespace brindle::cli {

Result<std::string> Ctx::ReadStdin() {
  if (io_.stdinTTY) {
    Note(io_.style.Dim("Reading from the keyboard. Finish with Ctrl+D (Ctrl+Z, then Enter, on Windows).") + "\n");
  }
  auto data = io_.in->ReadToEnd();
  if (!data) return Errorf("cannot read standard input: %s", data.error().message().c_str());
  return data;
}

Result<std::string> Ctx::ReadAll(const std::vector<std::string>& args) {
  if (args.empty() || (args.size() == 1 && args[0] == "-")) return ReadStdin();
  std::string all;
  for (const auto& a : args) {
    if (a == "-") {
      auto d = ReadStdin();
      if (!d) return d;
      all += *d;
      continue;
    }
    auto d = ReadFile(a);
    if (!d) return Fail(PathErr(d.error()));
    if (all.empty()) all = std::move(*d);
    else all += *d;
  }
  return all;
}

void Ctx::Print(std::string_view text) {
  if (!outStatus_) return;
  outStatus_ = io_.out->Write(text);
}

void Ctx::Printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = VFormat(fmt, ap);
  va_end(ap);
  Print(s);
}

void Ctx::Println(std::string_view text) {
  std::string s(text);
  s += '\n';
  Print(s);
}

void Ctx::EndItem() {
  if (!outStatus_) return;
  outStatus_ = io_.out->Flush();
}

void Ctx::Note(std::string_view text) {
  (void)io_.out->Flush();
  (void)io_.err->Write(text);
  (void)io_.err->Flush();
}

void Ctx::Warn(std::string_view message) {
  std::string s = "brindle: ";
  s += message;
  s += '\n';
  Note(s);
}

void Ctx::Warnf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = VFormat(fmt, ap);
  va_end(ap);
  Warn(s);
}

void Ctx::Done(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = VFormat(fmt, ap);
  va_end(ap);
  Print(io_.style.Check() + " " + s + "\n");
}

Status Ctx::JSON(const JValue& value) {
  Print(EncodeJSON(value, true));
  return outStatus_;
}

int PrintOrReport(IO io, std::string_view text) {
  Status st = io.out->Write(text);
  if (st) st = io.out->Flush();
  if (st) return 0;
  (void)io.err->Write(Format("brindle: %s\n", PathErr(st.error()).message().c_str()));
  (void)io.err->Flush();
  return 1;
}

namespace {

int runCommand(const Command& command, const std::vector<std::string>& args, IO io) {
  Flags flags;
  RunFunc run = command.setup(flags);
  Ctx ctx(io, std::string(command.name));
  Status result;
  auto positional = flags.Parse(args);
  if (!positional) {
    if (positional.error().IsHelp()) return PrintOrReport(io, CommandHelp(command));
    result = Fail(Error::Usage(FlagMessage(positional.error().message())));
  } else {
    std::vector<std::string> inputs = command.glob ? Expand(*positional) : std::move(*positional);
    result = run(ctx, std::move(inputs));
    ctx.EndProgress();
    if (result && !ctx.OutStatus()) result = Fail(ctx.OutStatus().error());
  }
  Status flushed = io.out->Flush();
  if (result && !flushed) result = Fail(flushed.error());
  if (result) return 0;
  const Error& err = result.error();
  if (err.IsReported()) return 1;
  if (err.IsUsage()) {
    (void)io.err->Write(Format("brindle: %s\nTry: brindle help %s\n", err.message().c_str(), std::string(command.name).c_str()));
    (void)io.err->Flush();
    return 2;
  }
  (void)io.err->Write(Format("brindle: %s\n", PathErr(err).message().c_str()));
  (void)io.err->Flush();
  return 1;
}

}  // namespace

int RunCommand(const Command& command, const std::vector<std::string>& args, IO io) {
  // Commands report their own failures as values; an allocation that fails anywhere below
  // (a hostile input can ask for more than the machine has) ends the run here, with everything
  // the run held already released by the unwinding.
  try {
    return runCommand(command, args, io);
  } catch (const std::bad_alloc&) {
    (void)io.err->Write("brindle: out of memory\n");
    (void)io.err->Flush();
    return 1;
  }
}

bool HasWildcard(std::string_view arg) {
  return arg.find('*') != std::string_view::npos || arg.find('?') != std::string_view::npos;
}

namespace {

bool hasMeta(std::string_view s) { return s.find_first_of("*?[\\") != std::string_view::npos; }

// Reads one class character at p[i] (with a backslash escape); false on a malformed pattern.
bool classChar(std::string_view p, size_t& i, char32_t& out) {
  if (i >= p.size() || p[i] == '-' || p[i] == ']') return false;
  if (p[i] == '\\') {
    ++i;
    if (i >= p.size()) return false;
  }
  size_t len;
  out = DecodeRune(p, i, &len);
  i += len;
  return true;
}

// Parses the class starting after '[' at p[i]; on success i is past ']' and matched tells
// whether r is in the class.
bool matchClass(std::string_view p, size_t& i, char32_t r, bool& matched) {
  bool negated = false;
  if (i < p.size() && p[i] == '^') {
    negated = true;
    ++i;
  }
  bool in = false;
  int ranges = 0;
  for (;;) {
    if (i < p.size() && p[i] == ']' && ranges > 0) {
      ++i;
      break;
    }
    char32_t lo, hi;
    if (!classChar(p, i, lo)) return false;
    hi = lo;
    if (i < p.size() && p[i] == '-') {
      ++i;
      if (!classChar(p, i, hi)) return false;
    }
    if (lo <= r && r <= hi) in = true;
    ++ranges;
  }
  matched = in != negated;
  return true;
}

bool validPattern(std::string_view p) {
  for (size_t i = 0; i < p.size();) {
    if (p[i] == '\\') {
      if (i + 1 >= p.size()) return false;
      i += 2;
    } else if (p[i] == '[') {
      ++i;
      bool m;
      if (!matchClass(p, i, 'a', m)) return false;
    } else {
      ++i;
    }
  }
  return true;
}

}  // namespace

Result<bool> MatchPattern(std::string_view p, std::string_view n) {
  if (!validPattern(p)) return Errorf("syntax error in pattern");
  size_t i = 0, j = 0;
  size_t starI = std::string_view::npos, starJ = 0;
  while (j < n.size() || i < p.size()) {
    if (i < p.size()) {
      char c = p[i];
      if (c == '*') {
        starI = i++;
        starJ = j;
        continue;
      }
      if (j < n.size()) {
        size_t len;
        char32_t r = DecodeRune(n, j, &len);
        bool ok = false;
        size_t ni = i;
        if (c == '?') {
          ok = r != '/';
          ni = i + 1;
        } else if (c == '[') {
          ni = i + 1;
          bool m = false;
          matchClass(p, ni, r, m);
          ok = m && r != '/';
        } else {
          if (c == '\\') ++i;
          size_t plen;
          char32_t pr = DecodeRune(p, i, &plen);
          ok = pr == r && plen == len;
          ni = i + plen;
        }
        if (ok) {
          i = ni;
          j += len;
          continue;
        }
      }
    }
    // Mismatch: let the last star take one more character.
    if (starI != std::string_view::npos && starJ < n.size() && n[starJ] != '/') {
      size_t len;
      DecodeRune(n, starJ, &len);
      starJ += len;
      i = starI + 1;
      j = starJ;
      continue;
    }
    return false;
  }
  return true;
}

namespace {

std::vector<std::string> globDir(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> out;
  if (!IsDir(dir)) return out;
  int fd = Files().Open(dir, O_DIRECTORY);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) close(fd);
    return out;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    auto m = MatchPattern(pattern, name);
    if (m && *m) out.push_back(JoinPath(dir, name));
  }
  return out;
}

}  // namespace

Result<std::vector<std::string>> Glob(const std::string& pattern) {
  if (!validPattern(pattern)) return Errorf("syntax error in pattern");
  if (!hasMeta(pattern)) {
    if (Exists(pattern)) return std::vector<std::string>{pattern};
    return std::vector<std::string>{};
  }
  size_t slash = pattern.rfind('/');
  std::string dir = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  std::string file = pattern.substr(slash == std::string::npos ? 0 : slash + 1);
  if (dir.empty()) {
    dir = ".";
  } else if (dir.size() > 1) {
    dir.pop_back();  // drop the trailing separator
  }
  std::vector<std::string> out;
  if (!hasMeta(dir)) {
    out = globDir(dir, file);
  } else {
    if (dir == pattern) return Errorf("syntax error in pattern");
    auto dirs = Glob(dir);
    if (!dirs) return dirs;
    for (const auto& d : *dirs) {
      auto m = globDir(d, file);
      out.insert(out.end(), m.begin(), m.end());
    }
  }
  if (slash == std::string::npos) {
    // Matches in the current folder are written without a "./" prefix.
    for (auto& m : out) m = CleanPath(m);
  }
  return out;
}

std::vector<std::string> Expand(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) {
    if (a == "-" || !HasWildcard(a) || Exists(a)) {
      out.push_back(a);
      continue;
    }
    auto matches = Glob(a);
    if (!matches || matches->empty()) {
      out.push_back(a);
      continue;
    }
    std::sort(matches->begin(), matches->end());
    out.insert(out.end(), matches->begin(), matches->end());
  }
  return out;
}

}  // namespace brindle::cli
