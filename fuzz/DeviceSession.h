// The console's actions that the hostile-device entry runs, shared with the seed generator so
// that a recorded conversation replays transfer for transfer.
#pragma once

#include <cstdint>
#include <functional>

#include "G2_USB.h"

namespace VelornFuzz {

// Opens the device and runs the start-up, downloads, the performance settings, the listing, an
// upload, a variation, polls, a name, a patch setting, performance mode and the test note, then
// closes the device and polls once more. Arguments such as slots come from arg, in the order the
// steps need them. An EG2Error ends its step only. Returns how many steps raised one.
int RunDeviceSession(TG2USBInterface& usb, const std::function<uint8_t()>& arg);

}  // namespace VelornFuzz
