/*
 * Runs the command-line binary through the shell with its three standard streams redirected to
 * files, and checks the outcome. RunCliProcess writes the input file, waits for the command, reads
 * both outputs and removes the three files; ExpectBadInputs sends a table of cases through it. The
 * file names are fixed, so runs must follow one another and not overlap.
 */
#include "CliProcessSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "TestFolder.h"

namespace CliProcess {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  // Single quotes cannot hold a single quote, so it closes the string, adds an escaped quote and
  // reopens: it's becomes 'it'\''s'.
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Temp(const std::string& name) { return (ProgramTestFolder() / name).string(); }

TRun RunCliProcess(const std::vector<std::string>& args, const std::string& stdinText) {
  const std::string in = Temp("stdin"), out = Temp("stdout"), err = Temp("stderr");
  WriteFile(in, stdinText);
  std::string command = Quote(VELORN_CLI);
  for (const std::string& a : args) (command += ' ') += Quote(a);
  for (const auto& [redirect, path] : {std::pair{" <", &in}, {" >", &out}, {" 2>", &err}})
    (command += redirect) += Quote(*path);
  const int raw = std::system(command.c_str());
  TRun run;
  // -1 marks a shell that did not exit normally; real exit statuses run from 0 to 255.
  run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.Out = ReadFile(out);
  run.Err = ReadFile(err);
  for (const std::string& path : {in, out, err}) std::remove(path.c_str());
  return run;
}

void ExpectBadInputs(const std::vector<TBadInput>& cases) {
  for (const TBadInput& c : cases) {
    const std::string shown = c.Args.back().substr(0, 40);
    const TRun run = RunCliProcess(c.Args, c.Stdin);
    EXPECT_EQ(run.Status, c.Status) << shown;
    // Without usage text find gives npos, and substr then keeps the whole of Err.
    EXPECT_EQ(run.Err.substr(0, run.Err.find("usage: ")), c.Message) << shown;
    if (c.Status == 2) {
      EXPECT_EQ(run.Out, "") << shown;
    }
  }
}

}  // namespace CliProcess
