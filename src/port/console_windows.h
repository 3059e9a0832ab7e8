// What a Windows console program sets up before it runs: its arguments as UTF-8, and standard
// streams that carry bytes unchanged.
#pragma once

#ifdef _WIN32

#include <string>
#include <vector>

namespace brindle::port {

// The program's arguments after its name, as UTF-8, split by the Windows command-line rules.
// Wildcards are left as typed: the program expands them itself.
std::vector<std::string> Utf8Arguments();

// Standard input, output and error in binary mode (no CR LF translation, no end at Ctrl+Z), and
// a console, where there is one, reading and showing UTF-8.
void PrepareStandardStreams();

}  // namespace brindle::port

#endif  // _WIN32
