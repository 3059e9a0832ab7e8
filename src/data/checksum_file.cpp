#include "data/checksum_file.h"

#include <string>

#include "cli/format.h"
#include "cli/strings.h"
#include "cli/terminal_text.h"

namespace brindle::data {

namespace {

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

std::string_view NextLine(std::string_view& rest) {
  size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool BlankLine(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    char32_t r = cli::DecodeRune(s, i, &len);
    if (r == 0xFFFD && len == 1) return false;
    if (!cli::IsSpaceRune(r)) return false;
    i += len;
  }
  return true;
}

std::string CheckResultLine(std::string_view name, std::string_view result) {
  std::string line;
  if (!cli::SafeForTerminal(EscapeName(name))) {
    line = cli::ShownName(name);
  } else if (NeedsEscape(name)) {
    line = "\\" + EscapeName(name);
  } else {
    line = std::string(name);
  }
  line.append(": ").append(result).append("\n");
  return line;
}

cli::Status ReportCheckCounts(cli::Ctx& ctx, const CheckCounts& counts) {
  if (counts.improper == 1) {
    ctx.Warnf("1 line is improperly formatted");
  } else if (counts.improper > 1) {
    ctx.Warnf("%lld lines are improperly formatted", static_cast<long long>(counts.improper));
  }
  if (counts.mismatched == 1) {
    ctx.Warnf("WARNING: 1 computed checksum did NOT match");
  } else if (counts.mismatched > 1) {
    ctx.Warnf("WARNING: %lld computed checksums did NOT match", static_cast<long long>(counts.mismatched));
  }
  if (counts.unreadable == 1) {
    ctx.Warnf("WARNING: 1 listed file could not be read");
  } else if (counts.unreadable > 1) {
    ctx.Warnf("WARNING: %lld listed files could not be read", static_cast<long long>(counts.unreadable));
  }
  if (counts.proper == 0) {
    ctx.Warnf("no properly formatted checksum lines found");
    return cli::Fail(cli::Error::Reported());
  }
  if (counts.verified == 0) {
    ctx.Warnf("no file was verified");
    return cli::Fail(cli::Error::Reported());
  }
  if (counts.mismatched > 0 || counts.unreadable > 0) return cli::Fail(cli::Error::Reported());
  return {};
}

}  // namespace brindle::data
