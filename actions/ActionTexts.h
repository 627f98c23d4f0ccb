// The fixed texts of the console's actions. Stored logs and the window rely on the exact text,
// typos included: change none of them.
#pragma once

namespace ActionTexts {

inline constexpr char NoMessages[] = "No messages from G2...";

// Why an action failed, for the front ends that report it.
inline constexpr char NoReplyTimeout[] = "no reply from the G2 (time-out, result -110)";
inline constexpr char NoReply[] = "no reply from the G2";
inline constexpr char ResultIs[] = "result ";
inline constexpr char BadCrc[] = "the reply failed its CRC check: ";
inline constexpr char NothingDecoded[] = "the reply failed its checks; nothing was decoded";
inline constexpr char NoPerformance[] = "the performance settings did not come back";
inline constexpr char NoSlotPatch[] = "the patch of slot %d did not come back";
inline constexpr char NoVersion[] = "the reply carries no version";
inline constexpr char NothingSent[] = "the version reply carries no version; nothing was sent";
inline constexpr char EmptyFile[] = "the file is empty; nothing sent";
inline constexpr char UploadRefused[] = "the G2 refused the patch";
inline constexpr char VariationRefused[] = "the G2 did not acknowledge the variation";

}  // namespace ActionTexts
