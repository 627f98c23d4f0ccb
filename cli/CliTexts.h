// The fixed texts of velorn-cli. Stored logs, users' scripts and the window rely on the exact
// text, typos included: change none of them.
#pragma once

#include "ScriptTexts.h"

namespace CliTexts {

inline constexpr char Program[] = "velorn-cli";
// Starts the shell's lines on standard error; the space is part of it, so the message follows
// directly.
inline constexpr char Prefix[] = "velorn-cli: ";

// Ends with a line end because ShortUsageText and HelpText append the capture options' usage lines
// directly after it.
inline constexpr char Usage[] =
    "usage: velorn-cli [--sim] [-e ACTION]... [--script FILE|-] [--state FILE]\n"
    "       velorn-cli shell [--sim] [-e ACTION]... [--script FILE] [--state FILE]\n"
    "       velorn-cli inspect FILE|-\n"
    "       velorn-cli fields FILE|- [--json]\n"
    "       velorn-cli diff A B [--json]\n"
    "       velorn-cli --help | --version\n";
// Closes the short usage text, after the capture options' lines.
inline constexpr char MoreHelp[] = "Try 'velorn-cli --help' for the actions.\n";

// HelpText places this between the capture help and the list of actions, and adds the blank line
// after it itself.
inline constexpr char HelpIntro[] =
    "Opens the G2 (with --sim, the virtual G2), runs the -e actions and then the\n"
    "script's lines in order, and prints the log to standard output. In a script,\n"
    "'#' starts a comment at the start of a word and double quotes group a word\n"
    "with spaces. --state writes the decoded performance and patches as JSON at\n"
    "exit. inspect decodes a patch file (- for standard input) as an upload would\n"
    "send it and prints it as JSON. fields prints every field of a patch file with\n"
    "its place in the body, bit by bit; diff compares two patch files field by\n"
    "field (exit 0 equal, 1 different, 2 trouble). With shell, or without actions\n"
    "at a terminal, it then reads actions at a prompt, one a line; help lists\n"
    "them, quit or Ctrl+D ends.\n";

// The last part of --help. Its ranges are plain text, not built from the parser's limits, so the
// compiler does not notice when the two drift apart.
inline constexpr char HelpArguments[] =
    "SLOT is 0 to 3 or A to D (version also takes 4, the performance); numbers are\n"
    "decimal, 0 to 255; N is a variation 0 to 7; HEX is bytes of two hex digits,\n"
    "0x allowed; SECONDS is 1 to 999999, and watch without it runs until Ctrl+C.\n"
    "\n"
    "Exit status: 0 when the G2 was opened and every action got the answer it waits\n"
    "for; 1 when the G2 could not be opened, an action failed or a file could not be\n"
    "used (one line on standard error for each); 2 for a usage error, found before\n"
    "anything is sent.\n";

inline constexpr char Expression[] = "-e ";
// Usage errors in the command line itself.
inline constexpr char InspectOneFile[] = "inspect takes exactly one file";
// Starts with a space because ParseArguments puts the option in front: "--state needs an
// argument".
inline constexpr char NeedsArgument[] = " needs an argument";
// Also follows the option or word as typed, as in "shell may be given once".
inline constexpr char OnlyOnce[] = " may be given once";
// Given when a device was named but the replay file is empty, wherever the two options stood on
// the line.
inline constexpr char ReplayDeviceAlone[] = "--replay-device goes with --replay";
// Either file is enough to give --force a meaning; this is the answer when both are absent.
inline constexpr char ForceAlone[] = "--force goes with --state or --capture";
inline constexpr char SimWithReplay[] =
    "--sim and --replay do not go together: the capture answers in place of the G2";
// Ends with a space, as the quoted state file name follows.
inline constexpr char StateIsCapture[] = "--state and --capture name the same file ";
// Followed by the quoted word. A bad --sim-faults seed gets this text too, and then the seed is
// quoted, not the option.
inline constexpr char UnknownArgument[] = "unknown argument ";
inline constexpr char ShellReadsInput[] =
    "shell reads its actions from standard input: no --script -";

inline constexpr char StandardInput[] = "standard input";
inline constexpr char CannotReadScript[] = "cannot read the script ";
// 67108864 is 64 * 1024 * 1024. The figure is typed into the text, not taken from a constant.
inline constexpr char ScriptTooLarge[] =
    "the file is larger than 67108864 bytes, the largest a script can be";
inline constexpr char StateNotWritten[] = "note: the state was not written to ";
// This text and the three after it open with a colon, so each reads on from words put in front of
// it.
inline constexpr char NoG2Opened[] = ": no G2 was opened";
inline constexpr char ActionFailed[] = ": an action failed";
inline constexpr char ReplayDiffered[] = ": the G2 differed from the capture";
inline constexpr char OutputLost[] = ": the output could not be written";
// Where a decode stopped: the section's id and the offset in the patch body.
inline constexpr char DecodeStoppedAt[] = " (section 0x%02X, body byte %lld)";

inline constexpr char CannotDecode[] = "cannot be decoded: ";
inline constexpr char CannotWriteOutput[] = "cannot write to standard output: ";
inline constexpr char Interrupted[] = "interrupted";

}  // namespace CliTexts
