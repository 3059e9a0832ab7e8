#include "images/delivery.h"

#include <set>

#include "cli/atomic_write.h"
#include "cli/format.h"
#include "cli/item_records.h"
#include "images/output_extension.h"
#include "images/report_lines.h"

namespace brindle::images {

bool ToStdout(const cli::Output& output) {
  return output.out == kStdStream ||
         (output.out.empty() && output.inputs.size() == 1 && output.inputs[0] == kStdStream);
}

cli::Status CheckStreams(const cli::Ctx& ctx, const cli::Output& output, bool json) {
  bool readsStdin = false;
  for (const auto& input : output.inputs) readsStdin = readsStdin || input == kStdStream;
  if ((readsStdin || output.out == kStdStream) && output.inputs.size() != 1) {
    return cli::Usagef("standard input and output take one picture; name the files instead");
  }
  if (ToStdout(output) && json) return cli::Usagef("--json and a picture on standard output cannot share it");
  if (ToStdout(output) && ctx.StdoutTTY()) {
    return cli::Usagef(
        "standard output is a terminal; send the picture to a file or a pipe, or give -o a file name");
  }
  return {};
}

namespace {

// Standard input up to the size a picture file may have, refused past it as a file would be.
cli::Result<std::string> readStdinLimited(cli::Ctx& ctx) {
  std::string out;
  constexpr size_t kChunk = size_t{1} << 20;
  for (;;) {
    const size_t old = out.size();
    out.resize(old + kChunk);
    auto n = ctx.Stdin().Read(out.data() + old, kChunk);
    if (!n) return cli::Errorf("cannot read standard input: %s", n.error().message().c_str());
    out.resize(old + *n);
    if (*n == 0) return out;
    if (static_cast<int64_t>(out.size()) > kMaxFileBytes)
      return cli::Errorf("standard input is larger than 1 GB");
  }
}

}  // namespace

cli::Result<std::string> ReadInput(cli::Ctx& ctx, const std::string& input) {
  if (input == kStdStream) return readStdinLimited(ctx);
  return ReadFileLimited(ctx.files(), input);
}

cli::Result<Picture> LoadInput(cli::Ctx& ctx, const std::string& input, const LoadPlan& plan) {
  auto bytes = ReadInput(ctx, input);
  if (!bytes) return cli::Fail(cli::PathErr(bytes.error()));
  LoadPlan readAgain = plan;
  readAgain.files = &ctx.files();
  return LoadBytes(ShownInput(input), std::move(*bytes), readAgain);
}

namespace {

// "dir/photo" of "dir/photo.jpg": the path without the last element's extension.
std::string stemPath(const std::string& path) {
  const std::string ext = FileExt(path);
  return path.substr(0, path.size() - ext.size());
}

}  // namespace

std::vector<std::string> WithoutEarlierOutputs(cli::Ctx& ctx, const cli::Output& output,
                                               const std::vector<std::string>& inputs, std::string_view tag) {
  if (!output.out.empty()) return inputs;
  std::set<std::string> stems;
  for (const auto& input : inputs) stems.insert(stemPath(input));
  std::vector<std::string> kept, earlier;
  for (const auto& input : inputs) {
    const std::string stem = stemPath(input);
    const bool tagged =
        stem.size() > tag.size() && stem.compare(stem.size() - tag.size(), tag.size(), tag) == 0;
    if (tagged && stems.count(stem.substr(0, stem.size() - tag.size())) != 0) {
      earlier.push_back(input);
    } else {
      kept.push_back(input);
    }
  }
  if (earlier.empty()) return kept;
  if (ctx.Recording()) {
    for (const auto& e : earlier) ctx.Record(cli::SkippedRecord(e, "output of an earlier run"));
  } else {
    std::string names;
    for (const auto& e : earlier) names += (names.empty() ? "" : ", ") + e;
    ctx.Note(cli::Format("left out %zu %s of an earlier run, whose pictures are given too: %s\n",
                         earlier.size(), earlier.size() == 1 ? "output" : "outputs", names.c_str()));
  }
  return kept;
}

cli::Result<std::string> ResultPath(const cli::Output& output, const std::string& input, std::string_view tag,
                                    std::string_view ext) {
  if (ToStdout(output)) return std::string(kStdStream);
  return output.Path(input, tag, ext);
}

cli::Status Deliver(cli::Ctx& ctx, const cli::Output& output, const std::string& path,
                    std::string_view bytes) {
  if (path != kStdStream) return output.Save(path, bytes);
  ctx.Print(bytes);
  ctx.EndItem();
  return ctx.OutStatus();
}

std::string ShownInput(const std::string& input) { return input == kStdStream ? "standard input" : input; }

void ResultLine(cli::Ctx& ctx, const std::string& path, const std::string& line) {
  if (path != kStdStream) {
    ctx.Done("%s", line.c_str());
  } else if (!ctx.Recording()) {
    ctx.Note(ctx.style().Check() + " " + line + "\n");
  }
}

cli::Status LeftAlone(cli::Ctx& ctx, const cli::Output& output, const std::string& input,
                      std::string_view original, std::string_view note, size_t width) {
  if (!ToStdout(output)) {
    NoteLine(ctx, input, note, width);
    return {};
  }
  if (auto st = Deliver(ctx, output, std::string(kStdStream), original); !st) return st;
  ctx.Note("- " + Pad(ShownInput(input), width) + "  " + std::string(note) + "\n");
  return {};
}

}  // namespace brindle::images
