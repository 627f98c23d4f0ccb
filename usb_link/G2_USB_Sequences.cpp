// The start-up sequences: each step runs only when the one before it gave a positive result.
#include <functional>

#include "G2_LogTexts.h"
#include "G2_USB.h"

namespace {

// Brings the link up by running numbered steps in order and stopping at the first result of 0 or
// less, which becomes the sequence's result. InitG2 runs InitMode as its last step, and InitMode
// runs InitSlot once per slot, so a failure in one slot ends the steps above it as well. Versions
// are kept in locals outside the lambdas, because a later step uses what an earlier one read.
int32_t RunSteps(int stepCount, const std::function<int32_t(int)>& step) {
  int32_t r = 0;
  for (int index = 0; index < stepCount; ++index) {
    r = step(index);
    if (r <= 0) break;
  }
  return r;
}

}  // namespace

int32_t TG2USBInterface::InitG2() {
  AddLog(G2Text::TitleInitG2, TLogLevel::Title);
  TStringList listing;  // the lines are discarded; the log keeps every exchange
  uint8_t version = 0;  // stays 0 when the version reply carries none
  RunSteps(6, [&](int index) -> int32_t {
    switch (index) {
      case 0:
        return SendInit();
      case 1:
        return StartStopCommunication(1);
      case 2:
        // 4 is one past the four patch slots. The version it yields is the one InitMode uses for
        // the performance settings.
        return GetPatchVersion(4, version);
      case 3:
        return GetSynthSettings();
      case 4:
        return SendUnknown1();
      default:
        return InitMode(version);
    }
  });
  // The listing runs even when a step failed, and its result alone is returned.
  return ListPatches(listing);
}

int32_t TG2USBInterface::InitMode(uint8_t version) {
  AddLog(G2Text::TitleInitMode, TLogLevel::Title);
  return RunSteps(6, [&](int index) -> int32_t {
    switch (index) {
      case 0:
        return GetPerformanceSettings(version);
      case 1:
        return SendUnknown2(version);
      default:
        // Steps 2 to 5 become slots 0 to 3.
        return InitSlot(static_cast<uint8_t>(index - 2));
    }
  });
}

int32_t TG2USBInterface::InitSlot(uint8_t slot) {
  AddLog(G2Text::TitleInitSlot + std::to_string(slot), TLogLevel::Title);
  uint8_t version = 0;  // stays 0 when the version reply carries none
  std::string name;
  return RunSteps(10, [&](int index) -> int32_t {
    switch (index) {
      case 0:
        return SelectSlot(slot);
      case 1:
        // Must come before the steps below, which all send this version.
        return GetPatchVersion(slot, version);
      case 2:
        return DownloadPatch(slot, version);
      case 3:
        return GetPatchName(slot, version, name);
      case 4:
        return GetCurrentNote(slot, version);
      case 5:
        return SendUnknown4A(slot, version);
      case 6:
        return SendUnknown4B(slot, version);
      case 7:
        return SendUnknown5(slot, version);
      case 8:
        return SendUnknown6(slot, version);
      default:
        return SendUnknown7(slot, version);
    }
  });
}
