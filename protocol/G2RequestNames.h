// Names of the G2's requests as the log titles them ("Init", "Get patch version, slot 0", ...),
// recognised from a payload as it travels inside a frame. Readers of recorded traffic (the
// capture summary, the replay report, the Wireshark dissector's table) name requests this way.
// The messages that log no title of their own (live edits, the list pages after the first) are
// named after their operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace G2Requests {

// First payload byte on the wire: framing sets bit 0x20, so 0x08 + slot arrives as 0x28 + slot.
inline constexpr uint8_t InitAddress = 0x80;
inline constexpr uint8_t SlotAddress = 0x28;         // + slot 0..3
inline constexpr uint8_t NoReplySlotAddress = 0x38;  // + slot, a command that gets no reply
inline constexpr uint8_t SystemAddress = 0x2C;       // the performance, or the G2 itself
inline constexpr uint8_t RequestBit = 0x20;

// Command codes, the third payload byte.
inline constexpr uint8_t CmdSynthSettings = 0x02;
inline constexpr uint8_t CmdSelectSlot = 0x09;
inline constexpr uint8_t CmdPerformanceSettings = 0x10;
inline constexpr uint8_t CmdList = 0x14;
inline constexpr uint8_t CmdPatchName = 0x28;
inline constexpr uint8_t CmdUnknown7 = 0x2E;
inline constexpr uint8_t CmdPatchVersion = 0x35;
inline constexpr uint8_t CmdUpload = 0x37;  // after the marker 0x53 in the second byte
inline constexpr uint8_t CmdDownload = 0x3C;
inline constexpr uint8_t CmdPerfMode = 0x3E;
inline constexpr uint8_t CmdPatchParam = 0x40;
inline constexpr uint8_t CmdTestNote = 0x56;
inline constexpr uint8_t CmdUnknown2 = 0x59;
inline constexpr uint8_t CmdCurrentNote = 0x68;
inline constexpr uint8_t CmdSelectVariation = 0x6A;
inline constexpr uint8_t CmdUnknown4A = 0x6E;
inline constexpr uint8_t CmdUnknown6 = 0x70;
inline constexpr uint8_t CmdUnknown4B5 = 0x71;  // 01: the second "Unknown 4", 00: "Unknown 5"
inline constexpr uint8_t CmdCommunication = 0x7D;
inline constexpr uint8_t CmdUnknown1 = 0x81;
inline constexpr uint8_t UploadMarker = 0x53;

// The name of a message whose payload (first byte as on the wire or before framing) is given;
// "Other message" for bytes the console never sends.
inline std::string RequestName(const uint8_t* payload, size_t size) {
  const auto n = [](unsigned value) { return std::to_string(value); };
  if (size == 0) return "Other message";
  const uint8_t address = payload[0] | RequestBit;
  if (payload[0] == InitAddress) return "Init";
  if (size < 3) return "Other message";
  const uint8_t second = payload[1];
  const uint8_t command = payload[2];
  if (address == SystemAddress) {
    switch (command) {
      case CmdPatchVersion:
        if (size >= 4) return "Get patch version, slot " + n(payload[3]);
        break;
      case CmdCommunication:
        if (size >= 4) return payload[3] == 0 ? "Start communication" : "Stop communication";
        break;
      case CmdSynthSettings: return "Syntch settings";
      case CmdUnknown1: return "Unknown 1";
      case CmdUnknown2: return "Unknown 2, patch_version " + n(second);
      case CmdPerformanceSettings: return "Performance, settings patch_version " + n(second);
      case CmdList: return "List";
      case CmdSelectSlot:
        if (size >= 4) return "Select slot " + n(payload[3]);
        break;
      case CmdPerfMode:
        if (size >= 4) return "Set perf mode " + n(payload[3]);
        break;
      case CmdTestNote: return "Play test note";
      default: break;
    }
    return "Other message";
  }
  if (address >= SlotAddress && address <= SlotAddress + 3) {
    const std::string slot = n(address - SlotAddress);
    const std::string slotVersion = slot + ", patch_version " + n(second);
    if (second == UploadMarker && command == CmdUpload) return "Upload, slot " + slot;
    switch (command) {
      case CmdUnknown4A: return "Unknown 4, slot " + slotVersion;
      case CmdUnknown4B5:
        if (size >= 4) {
          return (payload[3] == 1 ? "Unknown 4, slot " : "Unknown 5, slot ") + slotVersion;
        }
        break;
      case CmdUnknown6: return "Unknown 6, slot " + slotVersion;
      case CmdUnknown7: return "Unknown 7, slot " + slotVersion;
      case CmdPatchName: return "Patch name, slot " + slotVersion;
      case CmdCurrentNote: return "Current note, slot " + slotVersion;
      case CmdDownload: return "Download, slot " + slotVersion;
      case CmdSelectVariation:
        if (size >= 4) return "Select variation, slot " + slot + ", variation " + n(payload[3]);
        break;
      default: break;
    }
    return "Other message";
  }
  if (payload[0] >= NoReplySlotAddress && payload[0] <= NoReplySlotAddress + 3 &&
      command == CmdPatchParam) {
    return "Set patch param, slot " + n(payload[0] - NoReplySlotAddress);
  }
  return "Other message";
}

}  // namespace G2Requests
