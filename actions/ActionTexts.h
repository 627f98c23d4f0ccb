// The fixed texts of the console's actions. Stored logs and the window rely on the exact text,
// typos included: change none of them.
#pragma once

namespace ActionTexts {

inline constexpr char NoMessages[] = "No messages from G2...";

}  // namespace ActionTexts
