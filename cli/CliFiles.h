// Files as velorn-cli opens them: every failure comes back as the system's reason ("No such
// file or directory", "Is a directory"), never as an exception.
#pragma once

#include <iosfwd>
#include <string>

// "" when the file can be opened for reading as a plain file, else the system's reason.
std::string FileProblem(const std::string& path);

// Reads a whole file, or standard input for "-". false with the system's reason in error.
// The text is read into one buffer sized from the file where it has a size, so a script costs
// its own size once.
bool ReadWholeFile(const std::string& path, std::istream& in, std::string& text,
                   std::string& error);

// "" when the file can be written (it is created when missing), else the system's reason.
std::string WriteProblem(const std::string& path);
