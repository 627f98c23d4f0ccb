// A list of text lines. The USB link appends its log here; the window shows the lines in its log
// area through an adapter. Lines hold single-byte characters (bytes 0x80 to 0xFF are Latin-1).
#pragma once

#include <string>
#include <vector>

class TStrings {
 public:
  virtual ~TStrings() = default;
  virtual void Add(const std::string& line) = 0;
};

class TStringList final : public TStrings {
 public:
  void Add(const std::string& line) override { Lines.push_back(line); }
  std::vector<std::string> Lines;
};
