// The fixed texts of the script language and its actions: what a bad line and a failed action
// say. velorn-cli prints them, the window shows them; scripts' users and tests rely on the exact
// text.
#pragma once

namespace ScriptTexts {

// Usage errors; each follows the source of the action ("-e 2", "script line 7") and ": ".
inline constexpr char EmptyAction[] = "empty action";
inline constexpr char UnknownAction[] = "unknown action ";
inline constexpr char UsageOf[] = "usage: ";
inline constexpr char Bad[] = "bad ";
inline constexpr char SlotRange[] = "0 to 3 or A to D";
inline constexpr char SlotOrPerformanceRange[] = "0 to 4 or A to D";
inline constexpr char NumberRange[] = "0 to ";
inline constexpr char SecondsRange[] = "1 to 999999";
inline constexpr char BadHexByte[] = "bad hex byte ";
inline constexpr char HexByteForm[] = " (two hex digits, 0x allowed)";
inline constexpr char ScriptLine[] = "script line ";
inline constexpr char UnterminatedQuote[] = "a double quote is not closed";
inline constexpr char LineTooLong[] =
    "the line is longer than 327659 characters, the longest an action can be";
inline constexpr char SlotPatch[] = "slot:";
inline constexpr char PreviousPatch[] = "@previous";
inline constexpr char PatchForms[] = "a file, slot:A to slot:D, or slot:A@previous";
inline constexpr char ForceSendsDamaged[] = " (--force sends it anyway)";
inline constexpr char Slot[] = "slot ";
inline constexpr char NoDownloadedPatch[] = " holds no downloaded patch; download it first";
inline constexpr char NoPreviousDownload[] =
    " has no download before its last one; download it again after a change";
inline constexpr char BackupWouldReplace[] =
    " files of the backup are there already and were left as they were (--force replaces them)";
// What a file action that sent nothing says of its file.
inline constexpr char EmptyFile[] = "is empty; nothing sent";
inline constexpr char CannotUpload[] = "cannot be uploaded: ";

}  // namespace ScriptTexts
