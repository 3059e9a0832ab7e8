// Where a picture command's input comes from and its result goes: a named file, or the standard
// streams. "-" as the only input reads the picture from standard input; "-o -", or an input read
// from standard input without -o, sends the result to standard output (one picture, never onto a
// terminal).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "cli/output_naming.h"
#include "cli/run.h"
#include "images/picture.h"

namespace brindle::images {

// The name that stands for the standard streams, as an input and as an output.
inline constexpr std::string_view kStdStream = "-";

// True when the results go to standard output.
bool ToStdout(const cli::Output& output);
// Refuses what the standard streams cannot do before any work: more than one input with them, a
// picture onto a terminal, or a picture and JSON records on the same standard output.
cli::Status CheckStreams(const cli::Ctx& ctx, const cli::Output& output, bool json);
// The input's bytes (at most kMaxFileBytes): the named file, or standard input for "-". The way
// the picture commands read an input (ReadFileLimited is its file half, which images-to-pdf and
// the loader's second read use): a file over the cap is refused on its size without being
// opened, and a pipe, or a file that grows, as soon as it passes the cap.
cli::Result<std::string> ReadInput(cli::Ctx& ctx, const std::string& input);
// Reads and decodes the input under the plan (the memory the work will need).
cli::Result<Picture> LoadInput(cli::Ctx& ctx, const std::string& input, const LoadPlan& plan = {});
// The inputs less those that are outputs of an earlier run beside them: a name whose stem ends in
// tag ("photo-small.jpg") while the untagged name ("photo.jpg", any extension) is given too. Only
// when the outputs go beside the inputs (no -o). Each one left out is said in one note on standard
// error, or recorded as skipped when the run records.
std::vector<std::string> WithoutEarlierOutputs(cli::Ctx& ctx, const cli::Output& output,
                                               const std::vector<std::string>& inputs, std::string_view tag);
// The output path for input ("-" for standard output), checked as Output::Path checks it.
cli::Result<std::string> ResultPath(const cli::Output& output, const std::string& input, std::string_view tag,
                                    std::string_view ext);
// Writes the bytes to path as output saves them (never over what it may not replace), or to
// standard output for "-".
cli::Status Deliver(cli::Ctx& ctx, const cli::Output& output, const std::string& path,
                    std::string_view bytes);
// How a person sees the input in report lines: "standard input" for "-".
std::string ShownInput(const std::string& input);
// The check-mark line of a result written to path: on standard output, or on standard error when
// the picture itself went to standard output.
void ResultLine(cli::Ctx& ctx, const std::string& path, const std::string& line);
// An input left as it was (NoteLine); when the results go to standard output, the original bytes
// go there unchanged and the note goes to standard error.
cli::Status LeftAlone(cli::Ctx& ctx, const cli::Output& output, const std::string& input,
                      std::string_view original, std::string_view note, size_t width);

}  // namespace brindle::images
