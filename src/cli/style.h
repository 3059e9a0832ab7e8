// Terminal style: whether and how to colour, decided once from standard output and the environment.
#pragma once

#include <string>
#include <string_view>

namespace brindle::cli {

struct Style {
  bool on = false;
  bool truecolor = false;
  bool colors256 = false;

  std::string Accent(std::string_view text) const;
  std::string Dim(std::string_view text) const;
  std::string Check() const;  // the accented check mark
};

// Style for the stream behind fd, from NO_COLOR, TERM, COLORTERM, WT_SESSION and TERM_PROGRAM.
Style DetectStyle(int fd);
// A character device that is not the null device.
bool IsTerminal(int fd);
bool StdinIsTerminal();

}  // namespace brindle::cli
