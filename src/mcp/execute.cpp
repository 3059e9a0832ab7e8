// Execution of a prepared call: the command runs in memory through the confined file system, its
// output is captured up to the ceiling, and the files it wrote are the ones the confined file
// system saw it create or rename into place. The answer lists them as the call named their
// folders, links each one, and carries the typed result and any picture the command showed.
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/file_system.h"
#include "cli/paths.h"
#include "cli/strings.h"
#include "data/json.h"
#include "mcp/capture.h"
#include "mcp/server.h"
#include "text/b64.h"

namespace brindle::mcp {

std::string Server::tooLarge(const Tool& t) const {
  std::string why = "the output was too large to return (more than " + std::to_string(kMaxCallOutput >> 20) +
                    " MiB), so the command was stopped; ";
  why += t.FlagFor(cli::FlagRole::kOutputPath) != nullptr
             ? "write it to a file with the output argument instead"
             : "ask for less at a time, for example one file per call";
  return "Error:\n" + why;
}

namespace {

// Added to a failed call whose command met paths the confined file system would not open for
// leading outside or for not being files.
const char* const refusedNote =
    "(this server opens nothing outside the folders it may use, also not through a link or \"..\", and no "
    "pipes, "
    "devices or sockets; the paths above were refused for that)\n";

// The written path as the call named its folder: the longest given folder it lies in, with the
// rest of the path after it; the resolved path where the call named none.
std::string shown(const std::string& path, const std::vector<std::pair<std::string, std::string>>& shownAs) {
  const std::pair<std::string, std::string>* best = nullptr;
  for (const auto& s : shownAs) {
    if (!Inside(s.first, path)) continue;
    if (best == nullptr || s.first.size() > best->first.size()) best = &s;
  }
  if (best == nullptr) return path;
  if (path == best->first) return best->second;
  std::string rest = path.substr(best->first == "/" ? 1 : best->first.size() + 1);
  return cli::JoinPath(best->second, rest);
}

// The MIME type of a written file, by the extensions the commands write.
std::string mimeType(const std::string& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},   {".png", "image/png"},
      {".gif", "image/gif"},         {".svg", "image/svg+xml"}, {".pdf", "application/pdf"},
      {".json", "application/json"}, {".txt", "text/plain"},    {".csv", "text/csv"},
      {".b64", "text/plain"},        {".sha256", "text/plain"},
  };
  std::string ext = cli::ToLowerASCII(cli::Extension(path));
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return type;
  }
  return "application/octet-stream";
}

// A file URI: the absolute path with every byte outside the unreserved set and "/" escaped.
std::string fileURI(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = path.empty() || path[0] != '/' ? "file:///" : "file://";
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

cli::JValue link(const std::string& path, int64_t size) {
  return cli::JValue::Map()
      .Set("type", "resource_link")
      .Set("uri", fileURI(path))
      .Set("name", cli::BaseName(path))
      .Set("mimeType", mimeType(path))
      .Set("size", static_cast<long long>(size));
}

// The typed result from what the command printed with its JSON flag, or nothing when that is not
// JSON (a failure before it printed any).
std::optional<cli::JValue> typedResult(const cli::ToolResult& r, const std::string& out) {
  auto doc = data::ParseJSON(out);
  if (!doc || doc->root().IsNull()) return std::nullopt;
  std::string compact = data::EncodeJSONDocument(doc->root(), "", true);
  while (!compact.empty() && compact.back() == '\n') compact.pop_back();
  if (r.member.empty()) {
    if (doc->root().kind() != data::JsonNode::kObject) return std::nullopt;
    return cli::JValue::Raw(std::move(compact));
  }
  return cli::JValue::Map().Set(std::string(r.member), cli::JValue::Raw(std::move(compact)));
}

}  // namespace

std::pair<std::string, bool> Server::Execute(const Call& call, const Tool& t) {
  Outcome o = Run(call, t);
  return {std::move(o.text), o.isError};
}

Outcome Server::Run(const Call& call, const Tool& t) {
  // Every file the command opens, lists or writes goes through the allowed folders' descriptors,
  // on its own thread and on the workers it starts: the run is handed the confined file system.
  (void)files_->TakeWritten();
  (void)files_->TakeRefusals();
  Bounded run = CaptureBounded(*t.command, call.args, call.stdinText, kMaxCallOutput, files_.get());
  std::vector<std::string> written = files_->TakeWritten();
  std::map<std::string, Refusal> refused = files_->TakeRefusals();
  const cli::Captured& c = run.captured;
  Outcome o;
  std::string files;
  for (const auto& w : written) {
    struct stat st;
    if (files_->Stat(w, &st, false) != 0) continue;  // gone again
    files += "  " + shown(w, call.shownAs) + "\n";
    o.items.push_back(link(w, static_cast<int64_t>(st.st_size)));
  }
  if (!files.empty()) files = "Files written:\n" + files;
  auto trimNewlines = [](std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  };
  if (run.tooLarge) {
    // The partial output is left out: it is cut at an arbitrary byte and would only mislead.
    o.text = files + tooLarge(t);
    o.isError = true;
    return o;
  }
  for (auto& p : run.pictures) {
    o.items.push_back(cli::JValue::Map()
                          .Set("type", "image")
                          .Set("data", text::EncodeBase64(p.bytes, false))
                          .Set("mimeType", p.mime));
  }
  if (call.typed) o.structured = typedResult(t.command->tool.result, c.out);
  // A call outside the JSON form (a checksum file checked) still answers with an object, which
  // the result's schema allows: the text is the whole answer.
  if (t.outputSchema && !call.typed) o.structured = cli::JValue::Map();
  std::string text;
  std::string out = trimNewlines(c.out);
  if (!out.empty()) text += out + "\n";
  text += files;
  if (c.code != 0) {
    std::string err(cli::TrimSpace(c.err));
    if (err.empty()) err = "the command failed (exit " + std::to_string(c.code) + ")";
    text += "Error:\n" + err + "\n";
    bool plainRefusal = false;
    for (const auto& [path, why] : refused)
      plainRefusal |= why == Refusal::kOutside || why == Refusal::kNotFile;
    if (plainRefusal) text += refusedNote;
    o.text = trimNewlines(text);
    o.isError = true;
    return o;
  }
  if (cli::TrimSpace(c.out).empty() && written.empty() && run.pictures.empty()) text += "Done.\n";
  o.text = trimNewlines(text);
  return o;
}

}  // namespace brindle::mcp
