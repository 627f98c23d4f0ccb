// The fixed texts of the window: its title, the notice at the top of the log, the hints, the
// captions and the messages. Stored logs and the window rely on the exact text, typos included:
// change none of them.
#pragma once

namespace ConsoleTexts {

inline constexpr char Title[] = "Velorn v3";
inline constexpr char MessageBoxTitle[] = "Velorn";
inline constexpr char UnexpectedError[] = "An unexpected error occurred.";
// %1 the file's name, %2 why it cannot be used.
inline constexpr char UnusableFile[] = "The file \"%1\" is unusable and was not sent.\n%2";

inline constexpr const char* NoticeLines[] = {
    "",
    "Velorn",
    "",
    "This software is intended for educational/research purposes, use at your own risk!",
    "",
    "This demo uses the open source libusb-win32 usb driver.",
    "",
    "Download libusb-win32 snapshot from",
    "(see the README for the USB driver on this system)",
    "Make a system restore point",
    "Install as a filter driver on the existing usb driver of the G2",
    "Do NOT install as device driver (because it then permanently replaces the maker's driver!)",
    "",
    "After you installed the filter driver, test if the maker's software still works. If not, do "
    "a system restore.",
    "",
    "The demo can not run alongside the maker's software, before you run the one you have to "
    "stop the other.",
};

inline constexpr char CommandHint[] = "Here you can type a message (hex seperated with space)";
inline constexpr char SendMsgHint[] =
    "With this you can send a typed messages to the G2 (hex seperated with a space)";
inline constexpr char StartInitSeqHint[] = "This starts the G2 initialisation sequence";
inline constexpr char InitHint[] = "This resets the patch version counters";
inline constexpr char PatchVersionHint[] = "This queries the patch version counter";
inline constexpr char ListHint[] = "This listst all the patches in the G2";
inline constexpr char DnLoadPatchHint[] = "This downloads a patch from the selected slot";
inline constexpr char UpLoadPatchHint[] = "This uploads a patch to the selected slot";
inline constexpr char PollG2Hint[] = "This checks for messages from the G2";

// The captions of the controls.
inline constexpr char SendMsgCaption[] = "Send Msg";
inline constexpr char StartInitSeqCaption[] = "Start init seq.";
inline constexpr char InitCaption[] = "Init";
inline constexpr char PatchVersionCaption[] = "Patch version";
inline constexpr char ListCaption[] = "List";
inline constexpr char DnLoadPatchCaption[] = "Dnload patch";
inline constexpr char UpLoadPatchCaption[] = "UpLoad patch";
inline constexpr char PollG2Caption[] = "Poll G2";
inline constexpr char SlotCaption[] = "Slot";
inline constexpr char VariationCaption[] = "Variation";
inline constexpr char PerfModeCaption[] = "Perf mode";
inline constexpr char PatchVolumeCaption[] = "Patch volume";
inline constexpr char PatchSettingsCaption[] = "Patch settings";
inline constexpr char SustainPedalCaption[] = "Sustain pedal";
inline constexpr char OctaveShiftCaption[] = "Octave shift";
inline constexpr char BendCaption[] = "Bend";
inline constexpr char ArpeggiatorCaption[] = "Arpeggiator";
inline constexpr char ArpSpeedCaption[] = "Arp speed";
inline constexpr char ArpDirectionCaption[] = "Arp direction";
inline constexpr char ArpOctavesCaption[] = "Arp Octaves";
inline constexpr char VibratoDepthCaption[] = "Vibrato depth";
inline constexpr char VibratoModCaption[] = "Vibrato mod";
inline constexpr char VibratoRateCaption[] = "Vibrato rate";
inline constexpr char GlideSpeedCaption[] = "Glide speed";
inline constexpr char GlideTypeCaption[] = "Glide type";

// The Watch G2 toggle of the File menu.
inline constexpr char WatchCaption[] = "&Watch G2";
inline constexpr char WatchHint[] =
    "Log the messages the G2 sends of its own accord, as Poll G2 does, until switched off";
// %1 why the last poll failed.
inline constexpr char WatchEnded[] = "Watch G2 ended: %1";

// File → Run script… and what the status bar says of a run.
inline constexpr char RunScriptCaption[] = "Run &script…";
inline constexpr char RunScriptHint[] =
    "Run a velorn-cli script: its actions one after the other, as velorn-cli runs them";
// %1 the file, %2 why it cannot be read.
inline constexpr char CannotReadScript[] = "Cannot read the script \"%1\": %2";
inline constexpr char ScriptDone[] = "Script done";
// %1 where it stopped: "script line 3".
inline constexpr char ScriptStopped[] = "Script stopped at %1";
// %1 how many failed, %2 each failed line with its reason.
inline constexpr char ScriptFailures[] = ", %1 failed: %2";

}  // namespace ConsoleTexts
