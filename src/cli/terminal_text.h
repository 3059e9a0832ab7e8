// Names shown to people. A file name may hold control characters (ESC starting a terminal
// sequence that clears the screen, sets the title or plants a hidden link; line feeds that forge
// lines), bidirectional overrides and bytes that are not UTF-8. Every line meant for a person
// shows such a name quoted the way the shell writes it, $'...', so it cannot act on the terminal
// and can be pasted back; any other name is shown as it is. JSON keeps the exact name.
#pragma once

#include <string>
#include <string_view>

namespace brindle::cli {

// True when the text is valid UTF-8 without C0 or C1 controls, DEL, bidirectional embeddings,
// overrides and isolates, or line and paragraph separators.
bool SafeForTerminal(std::string_view text);

// The name as it is when SafeForTerminal, else $'...' with \e, \n, \t (and the other C escapes),
// \\ and \' for themselves, \xHH for other control bytes and bytes that are not UTF-8, and \uHHHH
// for C1 controls and the bidirectional and separator characters.
std::string ShownName(std::string_view name);

// A message for standard error with every unsafe character written as its escape (no quotes
// added), line feeds kept: names inside messages built elsewhere cannot reach the terminal raw.
std::string SafeMessage(std::string_view message);

}  // namespace brindle::cli
