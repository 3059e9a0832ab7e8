// The pattern language of batch-rename-files: a new base name from tokens such as {name}, {ext},
// {n:3}, {date}, {taken} and {time}, with {{ and }} for literal braces.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/error.h"
#include "images/photo_date.h"

namespace brindle::files {

// The times a pattern can name for one file: its modification time, and the date a photo was
// taken, asked for only when the pattern holds {taken} or {time} (nothing for a file without one).
struct NameTimes {
  time_t mtime = 0;
  std::function<std::optional<images::TakenTime>()> taken;
};

// The new base name for one file from a pattern; errors are usage errors.
cli::Result<std::string> ApplyPattern(std::string_view pattern, std::string_view base, int64_t n,
                                      const NameTimes& times);
// The same for a file known to carry no photo date.
cli::Result<std::string> ApplyPattern(std::string_view pattern, std::string_view base, int64_t n,
                                      time_t mtime);

// One line per pattern token, for the command's help.
inline constexpr char kPatternTokensHelp[] =
    "Pattern tokens:\n"
    "  {name}       the current name without its extension\n"
    "  {ext}        the extension with its dot (.jpg); empty when there is none\n"
    "  {n}          the file's number, counting from --start\n"
    "  {n:3}        the number padded with zeros to 3 digits (any width from 1 to 64)\n"
    "  {date}       the modification date, YYYY-MM-DD\n"
    "  {taken}      the date a photo was taken (EXIF), YYYY-MM-DD; else the modification date\n"
    "  {time}       the time a photo was taken (EXIF), HH-MM-SS; else the modification time\n"
    "  {{ and }}    a literal { or }\n";

}  // namespace brindle::files
