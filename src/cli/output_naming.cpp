#include "cli/output_naming.h"

#include "cli/file_system.h"
#include "cli/paths.h"

namespace brindle::cli {

bool Output::IntoFolder() const {
  if (out.empty()) return false;
  if (IsDir(out)) return true;
  return out.back() == '/' || out.back() == '\\';
}

Result<std::string> Output::Pick(const std::string& input, std::string_view tag, std::string_view ext) const {
  std::string base = BaseName(input);
  std::string stem = base.substr(0, base.size() - Extension(base).size());
  if (!out.empty() && IntoFolder()) {
    std::string candidate = JoinPath(out, stem + std::string(ext));
    if (!SameFile(candidate, input)) return candidate;
    return JoinPath(out, stem + std::string(tag) + std::string(ext));
  }
  if (!out.empty()) {
    if (inputs.size() < 2) return out;
    return Usagef("with several inputs, -o must be a folder (%s is not one)", out.c_str());
  }
  return JoinPath(DirName(input), stem + std::string(tag) + std::string(ext));
}

Status Output::Check(const std::string& path) const {
  for (const auto& in : inputs) {
    if (in == "-") continue;
    if (SameFile(path, in)) return Fail(Error::Plain(Files().OverInputRefusal(path)));
  }
  if (Exists(path) && !force) return Fail(Error::Plain(Files().ReplaceRefusal(path)));
  return {};
}

Result<std::string> Output::Path(const std::string& input, std::string_view tag, std::string_view ext) const {
  auto p = Pick(input, tag, ext);
  if (!p) return p;
  if (auto st = Check(*p); !st) return Fail(st.error());
  return p;
}

}  // namespace brindle::cli
