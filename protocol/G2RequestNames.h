// Names of the G2's requests as the log titles them ("Init", "Get patch version, slot 0", ...),
// recognised from a payload as it travels inside a frame. Readers of recorded traffic (the
// capture summary, the replay report, the Wireshark dissector's table) name requests this way.
// The messages that log no title of their own (live edits, the list pages after the first) are
// named after their operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "G2Catalogue.h"

namespace G2Requests {

// The name of a message whose payload (first byte as on the wire or before framing) is given;
// "Other message" for bytes the console never sends.
inline std::string RequestName(const uint8_t* payload, size_t size) {
  const auto n = [](unsigned value) { return std::to_string(value); };
  if (size == 0) return "Other message";
  const uint8_t address = G2::AddressOf(payload[0]);
  if (payload[0] == G2::CommandInit) return "Init";
  if (size < 3) return "Other message";
  const uint8_t second = payload[1];
  const uint8_t command = payload[2];
  if (address == G2::AddressSystem) {
    switch (command) {
      case G2::RequestPatchVersion:
        if (size >= 4) return "Get patch version, slot " + n(payload[3]);
        break;
      case G2::RequestStartStop:
        if (size >= 4) return payload[3] == 0 ? "Start communication" : "Stop communication";
        break;
      case G2::RequestSynthSettings: return "Syntch settings";
      case G2::RequestUnknown1: return "Unknown 1";
      case G2::RequestUnknown2: return "Unknown 2, patch_version " + n(second);
      case G2::RequestPerformanceSettings: return "Performance, settings patch_version " + n(second);
      case G2::RequestListPage: return "List";
      case G2::RequestSelectSlot:
        if (size >= 4) return "Select slot " + n(payload[3]);
        break;
      case G2::RequestPerfMode:
        if (size >= 4) return "Set perf mode " + n(payload[3]);
        break;
      case G2::RequestTestNote: return "Play test note";
      default: break;
    }
    return "Other message";
  }
  if (G2::IsSlotAddress(address)) {
    const std::string slot = n(address - G2::AddressSlot0);
    const std::string slotVersion = slot + ", patch_version " + n(second);
    if (second == G2::UploadMarker && command == G2::RequestUpload) return "Upload, slot " + slot;
    switch (command) {
      case G2::RequestUnknown4A: return "Unknown 4, slot " + slotVersion;
      case G2::RequestUnknown4B5:
        if (size >= 4) {
          return (payload[3] == 1 ? "Unknown 4, slot " : "Unknown 5, slot ") + slotVersion;
        }
        break;
      case G2::RequestUnknown6: return "Unknown 6, slot " + slotVersion;
      case G2::RequestUnknown7: return "Unknown 7, slot " + slotVersion;
      case G2::RequestPatchName: return "Patch name, slot " + slotVersion;
      case G2::RequestCurrentNote: return "Current note, slot " + slotVersion;
      case G2::RequestPatch: return "Download, slot " + slotVersion;
      case G2::RequestSelectVariation:
        if (size >= 4) return "Select variation, slot " + slot + ", variation " + n(payload[3]);
        break;
      default: break;
    }
    return "Other message";
  }
  if (payload[0] >= G2::SlotParamCommand(0) && payload[0] <= G2::SlotParamCommand(3) &&
      command == G2::RequestSetParam) {
    return "Set patch param, slot " + n(payload[0] - G2::SlotParamCommand(0));
  }
  return "Other message";
}

}  // namespace G2Requests
