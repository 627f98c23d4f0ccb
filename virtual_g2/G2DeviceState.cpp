#include "G2DeviceState.h"

#include <algorithm>
#include <tuple>

#include "G2Error.h"
#include "PatchDecode.h"
#include "PatchWriter.h"
#include "VariationParameters.h"

namespace {

constexpr std::array<uint8_t, 4> PowerOnSlotVersions = {2, 3, 4, 5};
constexpr uint8_t PowerOnPerformanceVersion = 1;

// Settings of the synth as a whole, as the settings request returns them.
const char* const SynthName = "Velorn G2";

TG2Reply EmbeddedReply(TByteBuffer message) {
  return TG2Reply{TG2Reply::Embedded, std::move(message), false};
}

TG2Reply ExtendedReply(TByteBuffer message) {
  return TG2Reply{TG2Reply::Extended, std::move(message), false};
}

void AppendName(TByteBuffer& out, const std::string& name) {
  const size_t n = std::min<size_t>(name.size(), 16);
  out.insert(out.end(), name.begin(), name.begin() + static_cast<ptrdiff_t>(n));
  if (n < 16) out.push_back(0);
}

// A copy of a patch through its own encoding: every field the wire carries.
void CopyPatch(const TPatch& from, TPatch& to) {
  TByteBuffer body = EncodePatchBody(from);
  body.push_back(0);
  body.push_back(0);
  TMemoryStream stream(std::move(body));
  DecodePatchBody(stream, to);
}

}  // namespace

TG2DeviceState::TG2DeviceState() {
  Performance = std::make_unique<TPerformanceSettings>();
  Performance->Init();
  BuildDefaultPerformance(*Performance);
  for (int slot = 0; slot < 4; ++slot) {
    Patches[slot] = std::make_unique<TPatch>();
    Patches[slot]->Init();
    BuildDefaultPatch(slot, *Patches[slot]);
    Performance->Slots[slot]->PatchName = DefaultPatchName(slot);
  }
  Library = DefaultLibrary();
  ResetVersions();
}

void TG2DeviceState::ResetVersions() {
  SlotVersions = PowerOnSlotVersions;
  PerformanceVersion = PowerOnPerformanceVersion;
}

void TG2DeviceState::PatchChanged(int slot) { ++SlotVersions[slot]; }

TByteBuffer TG2DeviceState::PatchBody(int slot) const { return EncodePatchBody(*Patches[slot]); }

TByteBuffer TG2DeviceState::PerformanceRecord() const {
  return EncodePerformanceRecord(*Performance);
}

TG2Reply TG2DeviceState::HandleCommand(const TByteBuffer& p) {
  if (ReceivedCommands.size() >= 2 * ReceivedCommandsKept)
    ReceivedCommands.erase(ReceivedCommands.begin(), ReceivedCommands.end() - ReceivedCommandsKept);
  ReceivedCommands.push_back(p);
  if (p.empty()) return Unknown(p);
  const uint8_t address = p[0];
  if (address == 0x80) {
    ResetVersions();
    return EmbeddedReply({0x80});
  }
  if (address == 0x2C) return SystemRequest(p);
  if (address >= 0x28 && address <= 0x2B) return SlotRequest(address - 0x28, p);
  if (address >= 0x38 && address <= 0x3B) {
    // Slot commands get no reply; what cannot be carried out is only counted.
    if (p.size() == 8 && p[2] == 0x40) {
      SetPatchParam(address - 0x38, p);
    } else {
      ++UnknownCommands;
    }
    return {};
  }
  return Unknown(p);
}

TG2Reply TG2DeviceState::Refuse(const TByteBuffer& p) {
  ++RefusedCommands;
  TByteBuffer message = {0x01, G2ReplyRefused};
  for (size_t i = 0; i < p.size() && i < 3; ++i) message.push_back(p[i]);
  return EmbeddedReply(std::move(message));
}

TG2Reply TG2DeviceState::Unknown(const TByteBuffer& p) {
  ++UnknownCommands;
  TByteBuffer message = {0x01, G2ReplyUnknown};
  for (size_t i = 0; i < p.size() && i < 3; ++i) message.push_back(p[i]);
  return EmbeddedReply(std::move(message));
}

TG2Reply TG2DeviceState::SystemRequest(const TByteBuffer& p) {
  if (p.size() < 3) return Unknown(p);
  const uint8_t command = p[2];
  if (p[1] == 0x41) {
    switch (command) {
      case 0x35:  // patch version of a slot or, as slot 4, of the performance
        if (p.size() != 4) break;
        if (p[3] > 4) return Refuse(p);
        return EmbeddedReply(
            {0x01, 0x0C, 0x40, 0x36, p[3], p[3] == 4 ? PerformanceVersion : SlotVersions[p[3]]});
      case 0x7D:  // start or stop communication
        if (p.size() != 4) break;
        CommunicationStopped = p[3] != 0;
        return EmbeddedReply({0x01, 0x0C, 0x40, 0x7D, p[3]});
      case 0x02: {  // synth settings
        if (p.size() != 3) break;
        TByteBuffer message = {0x01, 0x0C, 0x40, 0x02};
        AppendName(message, SynthName);
        for (uint8_t v : {static_cast<uint8_t>(PerfMode ? 1 : 0), SelectedSlot, uint8_t{120},
                          uint8_t{0x40}, uint8_t{0}, uint8_t{1}, uint8_t{0}, uint8_t{0}})
          message.push_back(v);
        return ExtendedReply(std::move(message));
      }
      case 0x81:
        if (p.size() != 3) break;
        return EmbeddedReply({0x01, 0x0C, 0x40, 0x81});
      case 0x14:  // one page of the list of stored patches
        if (p.size() != 6) break;
        return ExtendedReply(ListPage(p[3], p[4], p[5]));
      case 0x3E:  // performance mode
        if (p.size() != 5 || p[3] > 1) break;
        PerfMode = p[3] == 1;
        return EmbeddedReply({0x01, 0x0C, 0x40, 0x3E, p[3]});
      case 0x56:  // test note: 00 plays it, 01 releases it
        if (p.size() != 5 || p[3] > 1) break;
        NoteOn = p[3] == 0;
        return EmbeddedReply({0x01, 0x0C, 0x40, 0x56, p[3]});
      default:
        break;
    }
    return Unknown(p);
  }
  if (command == 0x09 && p[1] == 0x00 && p.size() == 4) {
    if (p[3] > 3) return Refuse(p);
    SelectedSlot = p[3];
    return EmbeddedReply({0x01, 0x0C, 0x00, 0x09, p[3]});
  }
  // Performance requests carry a version; the reply names the device's own, so a stale request
  // shows in the reply header.
  switch (command) {
    case 0x10:
      if (p.size() != 3) break;
      {
        TByteBuffer message = {0x01, 0x0C, PerformanceVersion};
        const TByteBuffer record = PerformanceRecord();
        message.insert(message.end(), record.begin(), record.end());
        return ExtendedReply(std::move(message));
      }
    case 0x59:
      if (p.size() != 3) break;
      return EmbeddedReply({0x01, 0x0C, PerformanceVersion, 0x59});
    case 0x28:
      if (p.size() != 3) break;
      {
        TByteBuffer message = {0x01, 0x0C, PerformanceVersion, 0x28, 0x00};
        AppendName(message, Performance->PerformanceName);
        return ExtendedReply(std::move(message));
      }
    default:
      break;
  }
  return Unknown(p);
}

TG2Reply TG2DeviceState::SlotRequest(int slot, const TByteBuffer& p) {
  if (p.size() < 3) return Unknown(p);
  if (p[1] == 0x53 && p[2] == 0x37 && p.size() >= 6) return Upload(slot, p);
  const uint8_t address = static_cast<uint8_t>(0x08 + slot);
  const uint8_t version = SlotVersions[slot];
  switch (p[2]) {
    case 0x3C:  // the patch
      if (p.size() != 3) break;
      {
        TByteBuffer message = {0x01, address, version};
        const TByteBuffer body = PatchBody(slot);
        message.insert(message.end(), body.begin(), body.end());
        return ExtendedReply(std::move(message));
      }
    case 0x28:  // the patch name, from byte 5
      if (p.size() != 3) break;
      {
        TByteBuffer message = {0x01, address, version, 0x28, 0x00};
        AppendName(message, Performance->Slots[slot]->PatchName);
        return ExtendedReply(std::move(message));
      }
    case 0x68:  // the current note
      if (p.size() != 3) break;
      return EmbeddedReply({0x01, address, version, 0x68, CurrentNote, uint8_t(NoteOn ? 1 : 0)});
    case 0x6E:
    case 0x70:
    case 0x2E:
      if (p.size() != 3) break;
      return EmbeddedReply({0x01, address, version, p[2]});
    case 0x71:
      if (p.size() != 4) break;
      return EmbeddedReply({0x01, address, version, 0x71, p[3]});
    case 0x6A:
      if (p.size() != 4) break;
      return SelectVariation(slot, p);
    default:
      break;
  }
  return Unknown(p);
}

TG2Reply TG2DeviceState::Upload(int slot, const TByteBuffer& p) {
  if (p[3] != 0 || p[4] != 0 || p[5] != 0) return Refuse(p);
  // Decoded into a copy first, so that a stream that does not decode changes nothing. The copy
  // starts from the slot's patch because sections a stream leaves out carry over.
  auto patch = std::make_unique<TPatch>();
  std::string name;
  try {
    CopyPatch(*Patches[slot], *patch);
    TMemoryStream stream(TByteBuffer(p.begin() + 6, p.end()));
    DecodeUploadStream(stream, *patch, name);
  } catch (const EG2Error&) {
    return Refuse(p);
  }
  Patches[slot] = std::move(patch);
  Performance->Slots[slot]->PatchName = name;
  PatchChanged(slot);
  ++PerformanceVersion;  // the performance record names the slot's patch
  TG2Reply reply = EmbeddedReply({0x01, static_cast<uint8_t>(0x08 + slot), 0x40, 0x36});
  reply.IsAcknowledgement = true;
  return reply;
}

TG2Reply TG2DeviceState::SelectVariation(int slot, const TByteBuffer& p) {
  const uint8_t variation = p[3];
  if (p[1] != SlotVersions[slot] || variation > 7) return Refuse(p);
  Patches[slot]->PatchDescription->ActiveVariation = variation;
  TG2Reply reply = EmbeddedReply({0x01, static_cast<uint8_t>(0x08 + slot), p[1], 0x6A, variation});
  reply.IsAcknowledgement = true;
  return reply;
}

void TG2DeviceState::SetPatchParam(int slot, const TByteBuffer& p) {
  // (38 + slot) version 40 location module parameter value variation
  const uint8_t location = p[3], module = p[4], parameter = p[5], value = p[6], variation = p[7];
  auto& variations = Patches[slot]->PatchSettings->Variations;
  uint8_t* field = nullptr;
  if (p[1] == SlotVersions[slot] && location == 2 && value <= 127 &&
      variation < variations.size() && variations[variation])
    field = VariationField(*variations[variation], module, parameter);
  if (!field) {
    ++RefusedCommands;
    return;
  }
  *field = value;
  PatchChanged(slot);
}

TByteBuffer TG2DeviceState::ListPage(uint8_t mode, uint8_t bank, uint8_t patch) const {
  TByteBuffer page = {0x01, 0x0C, 0x00, 0x15, mode, bank, patch, 0, 0, 0, 0, 0};
  // The walk's counters as the console will have them after each entry.
  int m = mode, b = bank, n = patch;
  const auto start = std::find_if(Library.begin(), Library.end(), [&](const TG2LibraryEntry& e) {
    return std::tie(e.Mode, e.Bank, e.Patch) >= std::tie(mode, bank, patch);
  });
  int listed = 0;
  for (auto it = start; it != Library.end() && listed < ListPageEntries; ++it, ++listed) {
    while (m < it->Mode) {
      page.insert(page.end(), {0x04, 0x00});
      ++m, b = 0, n = 0;
    }
    if (b != it->Bank) {
      // A bank of 0 goes without its second byte: the 0 would end the entry's text early.
      if (it->Bank == 0) {
        page.insert(page.end(), {0x03, 0x00});
      } else {
        page.insert(page.end(), {0x03, it->Bank, 0x00});
      }
      b = it->Bank, n = 0;
    }
    if (n != it->Patch) {
      if (it->Patch == 0) {
        page.insert(page.end(), {0x02, 0x00, 0x00});
      } else {
        page.insert(page.end(), {0x02, it->Patch, 0x00, 0x00});
      }
      n = it->Patch;
    }
    AppendName(page, it->Name);
    page.push_back(it->Category);
    ++n;
  }
  if (start + listed == Library.end()) {
    // The end of the library: move the walk on to mode 2, which ends the listing.
    while (m < 2) {
      page.insert(page.end(), {0x04, 0x00});
      ++m;
    }
  }
  page[7] = static_cast<uint8_t>(listed);
  return page;
}
