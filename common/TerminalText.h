// The one printer for text that reaches a terminal: messages, names and paths go through it, so
// that an escape sequence in a file name or a capture cannot act on the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 text as it is safe to print: C0 controls, DEL and the C1 controls (U+0080 to U+009F)
// become \xNN or \u00NN, and so does each byte that is not UTF-8.
std::string TerminalText(std::string_view text);

// A name kept as Latin-1 bytes (the G2's patch names), safe to print.
std::string TerminalName(std::string_view latin1);

// An argument echoed in a message: as TerminalText, cut at 80 characters (or maxCharacters).
std::string EchoText(std::string_view text, size_t maxCharacters = 80);

// A log line of Latin-1 bytes as a screen shows it: controls, DEL and the C1 range (0x80 to
// 0x9F, which a terminal may act on and a text view draws as nothing) become '.'; the rest stays.
std::string ShownLogLine(std::string_view latin1);
