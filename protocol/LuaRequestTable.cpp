// Writes the request table as a Lua table for the Wireshark dissector, so that the dissector
// names requests from the same rows as the console and keeps no copy of its own.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "G2RequestTable.h"

namespace {

const char* TargetName(G2Requests::TTarget target) {
  switch (target) {
    case G2Requests::TTarget::Init:
      return "init";
    case G2Requests::TTarget::System:
      return "system";
    case G2Requests::TTarget::Slot:
      return "slot";
    case G2Requests::TTarget::SlotParam:
      return "slot_param";
  }
  return "";
}

// A Lua string literal; the titles are plain ASCII without quotes or backslashes, but a row
// added later must not be able to break the file.
std::string Quoted(const char* text) {
  std::string out = "\"";
  for (const char* c = text; *c; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    out += *c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: velorn-lua-requests OUTPUT.lua\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << "-- The G2's requests as the console sends and titles them, one row each; generated at\n"
         "-- build time from the console's request table: do not edit. given = -1 marks a byte\n"
         "-- the sender chooses; streams marks a request followed by the bytes of a stream.\n"
         "return {\n";
  for (const G2Requests::TRequestRow& row : G2Requests::RequestTable) {
    out << "  { target = \"" << TargetName(row.Target) << "\", second = " << row.Second
        << ", command = " << unsigned{row.Command} << ", tail = {";
    for (size_t i = 0; i < row.TailSize; ++i) out << (i ? ", " : " ") << row.Tail[i];
    out << (row.TailSize ? " }" : "}") << ", streams = " << (row.Streams ? "true" : "false")
        << ", title = " << Quoted(row.Title) << " },\n";
  }
  out << "}\n";
  out.close();
  if (!out) {
    std::cerr << "velorn-lua-requests: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
