// Files as velorn-cli opens them: every failure comes back as the system's reason ("No such
// file or directory", "Is a directory"), never as an exception.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

// Reads a whole file, or standard input for "-". false with the system's reason in error, or
// with tooLarge once more than limit bytes came (a larger file is not read at all).
// The text is read into one buffer sized from the file where it has a size, so a script costs
// its own size once. A line longer than maxLine ends the reading: text then ends with maxLine + 1
// characters of it, and the reader of the text refuses the line.
bool ReadWholeFile(const std::string& path, std::istream& in, std::string& text, std::string& error,
                   size_t limit = SIZE_MAX, const char* tooLarge = "", size_t maxLine = SIZE_MAX);
