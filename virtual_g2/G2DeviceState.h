// What the virtual G2 holds and how it answers one command, with no transfers involved: the four
// slot patches, the performance record, the version counters, the play state and the library of
// stored patches. Handing it a command payload gives the reply message (without its CRC) and
// the form in which it goes out, so the whole protocol can be tested on bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "G2_File.h"
#include "Stream.h"

namespace G2Requests {
struct TRequestRow;
}

// Reply codes of our own where the device refuses or does not know a command.
inline constexpr uint8_t G2ReplyRefused = 0x7E;
inline constexpr uint8_t G2ReplyUnknown = 0x7F;

struct TG2Reply {
  enum TKind { None, Embedded, Extended };
  TKind Kind = None;
  TByteBuffer Message;             // the message bytes the CRC covers
  bool IsAcknowledgement = false;  // an upload or variation acknowledgement that was granted
};

// One stored patch (mode 0) or performance (mode 1) of the device's memory.
struct TG2LibraryEntry {
  uint8_t Mode = 0;
  uint8_t Bank = 0;
  uint8_t Patch = 0;
  std::string Name;      // 1 to 16 bytes; never starts with a byte 0 to 5
  uint8_t Category = 0;  // the byte that follows every listed name
};

class TG2DeviceState {
 public:
  TG2DeviceState();  // the default content, versions at their power-on values

  // payload is the command as it arrives, framing removed: the first byte has bit 0x20 set
  // (0x80 for Init). Changes the state and gives the reply.
  TG2Reply HandleCommand(const TByteBuffer& payload);

  // Sets every version counter back to its power-on value (what Init does).
  void ResetVersions();

  // Someone at the G2's panel: the next of a fixed round of changes (a knob turned in the
  // selected slot's active variation, a variation chosen), carried out on the state. Gives the
  // message the G2 sends of its own accord to tell of it (without its CRC).
  TByteBuffer NextPanelChange();
  int PanelChanges = 0;  // how many NextPanelChange made

  // The replies that carry data, also used by tests to know what the device holds.
  TByteBuffer PatchBody(int slot) const;  // the encoded patch body, starting with the 0x21 chunk
  TByteBuffer PerformanceRecord() const;  // the encoded performance record
  // The list page that answers a request for the position (mode, bank, patch).
  TByteBuffer ListPage(uint8_t mode, uint8_t bank, uint8_t patch) const;

  std::array<std::unique_ptr<TPatch>, 4> Patches;
  std::unique_ptr<TPerformanceSettings> Performance;  // its slot names are the slot patch names
  std::array<uint8_t, 4> SlotVersions{};
  uint8_t PerformanceVersion = 0;
  bool PerfMode = true;
  uint8_t SelectedSlot = 0;
  bool CommunicationStopped = false;
  uint8_t CurrentNote = 60;
  bool NoteOn = false;
  std::vector<TG2LibraryEntry> Library;  // sorted by mode, bank, patch
  int ListPageEntries = 8;               // stored entries per list page

  // What arrived: the well-formed command payloads, in order, and what was set aside. Only the
  // latest ReceivedCommandsKept to twice that are kept, so a long session's memory stays flat.
  static constexpr size_t ReceivedCommandsKept = 256;
  std::vector<TByteBuffer> ReceivedCommands;
  int BadFrames = 0;        // wrong length or CRC, counted by the transfer model
  int RefusedCommands = 0;  // understood but not carried out
  int UnknownCommands = 0;  // not in the command set

 private:
  TG2Reply Answer(const G2Requests::TRequestRow& row, int slot, const TByteBuffer& p);
  TG2Reply Upload(int slot, const TByteBuffer& p);
  TG2Reply SelectVariation(int slot, const TByteBuffer& p);
  void SetPatchParam(int slot, const TByteBuffer& p);
  TG2Reply Refuse(const TByteBuffer& p);
  TG2Reply Unknown(const TByteBuffer& p);
  void PatchChanged(int slot);
};

// The default content, deterministic: four patches, the performance around them and the library.
void BuildDefaultPatch(int slot, TPatch& patch);
std::string DefaultPatchName(int slot);
void BuildDefaultPerformance(TPerformanceSettings& performance);
std::vector<TG2LibraryEntry> DefaultLibrary();
