#include "G2DeviceState.h"

#include <algorithm>
#include <tuple>

#include "G2Catalogue.h"
#include "G2Error.h"
#include "G2RequestTable.h"
#include "PatchDecode.h"
#include "PatchWriter.h"
#include "VariationParameters.h"

namespace {

constexpr std::array<uint8_t, 4> PowerOnSlotVersions = {2, 3, 4, 5};
constexpr uint8_t PowerOnPerformanceVersion = 1;

// Settings of the synth as a whole, as the settings request returns them.
const char* const SynthName = "Velorn G2";

// The bytes every reply starts with.
constexpr uint8_t Lead = G2::ReplyLead;
constexpr uint8_t System = G2::AddressSystem;
constexpr uint8_t Ack = G2::ReplyAck;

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
  using G2Requests::TTarget;
  const G2Requests::TRequestRow* row = G2Requests::MatchRequest(p.data(), p.size());
  if (!row) {
    // The performance's name: the G2 answers it, though the console never asks.
    if (p.size() == 3 && p[0] == G2::SystemCommand && p[2] == G2::RequestPatchName) {
      TByteBuffer message = {Lead, System, PerformanceVersion, G2::RequestPatchName, 0x00};
      AppendName(message, Performance->PerformanceName);
      return ExtendedReply(std::move(message));
    }
    // Parameter changes get no reply; what cannot be carried out is only counted.
    if (!p.empty() && p[0] >= G2::SlotParamCommand(0) && p[0] <= G2::SlotParamCommand(3)) {
      ++UnknownCommands;
      return {};
    }
    return Unknown(p);
  }
  return Answer(*row, G2Requests::SlotOf(*row, p.data()), p);
}

TG2Reply TG2DeviceState::Refuse(const TByteBuffer& p) {
  ++RefusedCommands;
  TByteBuffer message = {G2::ReplyLead, G2ReplyRefused};
  for (size_t i = 0; i < p.size() && i < 3; ++i) message.push_back(p[i]);
  return EmbeddedReply(std::move(message));
}

TG2Reply TG2DeviceState::Unknown(const TByteBuffer& p) {
  ++UnknownCommands;
  TByteBuffer message = {G2::ReplyLead, G2ReplyUnknown};
  for (size_t i = 0; i < p.size() && i < 3; ++i) message.push_back(p[i]);
  return EmbeddedReply(std::move(message));
}

// The request's bytes fit its row; what is left to check here is what the G2 knows beyond them
// (slots, versions, ranges).
TG2Reply TG2DeviceState::Answer(const G2Requests::TRequestRow& row, int slot,
                                const TByteBuffer& p) {
  using G2Requests::TRequest;
  const auto reply = [&row](TByteBuffer message) {
    return row.Reply == G2Requests::TReplyForm::Extended ? ExtendedReply(std::move(message))
                                                         : EmbeddedReply(std::move(message));
  };
  const uint8_t address = G2::SlotAddress(slot);
  const uint8_t version = SlotVersions[slot];
  switch (row.Id) {
    case TRequest::Init:
      ResetVersions();
      return reply({G2::CommandInit});
    case TRequest::PatchVersion:  // patch version of a slot or, as slot 4, of the performance
      if (p[3] > 4) return Refuse(p);
      return reply({Lead, System, Ack, G2::ReplyPatchVersion, p[3],
                    p[3] == 4 ? PerformanceVersion : SlotVersions[p[3]]});
    case TRequest::StartCommunication:
    case TRequest::StopCommunication:
      CommunicationStopped = row.Id == TRequest::StopCommunication;
      return reply({Lead, System, Ack, G2::RequestStartStop, p[3]});
    case TRequest::SynthSettings: {
      TByteBuffer message = {Lead, System, Ack, G2::RequestSynthSettings};
      AppendName(message, SynthName);
      for (uint8_t v : {static_cast<uint8_t>(PerfMode ? 1 : 0), SelectedSlot, uint8_t{120},
                        uint8_t{0x40}, uint8_t{0}, uint8_t{1}, uint8_t{0}, uint8_t{0}})
        message.push_back(v);
      return reply(std::move(message));
    }
    case TRequest::Unknown1:
      return reply({Lead, System, Ack, G2::RequestUnknown1});
    case TRequest::ListPage:  // one page of the list of stored patches
      return reply(ListPage(p[3], p[4], p[5]));
    case TRequest::PerfMode:
      if (p[3] > 1) return Unknown(p);
      PerfMode = p[3] == 1;
      return reply({Lead, System, Ack, G2::RequestPerfMode, p[3]});
    case TRequest::TestNote:  // 00 plays it, 01 releases it
      if (p[3] > 1) return Unknown(p);
      NoteOn = p[3] == 0;
      return reply({Lead, System, Ack, G2::RequestTestNote, p[3]});
    case TRequest::SelectSlot:
      if (p[3] > 3) return Refuse(p);
      SelectedSlot = p[3];
      return reply({Lead, System, G2::SelectSlotVersion, G2::RequestSelectSlot, p[3]});
    // Performance requests carry a version; the reply names the device's own, so a stale
    // request shows in the reply header.
    case TRequest::Performance: {
      TByteBuffer message = {Lead, System, PerformanceVersion};
      const TByteBuffer record = PerformanceRecord();
      message.insert(message.end(), record.begin(), record.end());
      return reply(std::move(message));
    }
    case TRequest::Unknown2:
      return reply({Lead, System, PerformanceVersion, G2::RequestUnknown2});
    case TRequest::Download: {
      TByteBuffer message = {Lead, address, version};
      const TByteBuffer body = PatchBody(slot);
      message.insert(message.end(), body.begin(), body.end());
      return reply(std::move(message));
    }
    case TRequest::PatchName: {  // the name from byte 5
      TByteBuffer message = {Lead, address, version, G2::RequestPatchName, 0x00};
      AppendName(message, Performance->Slots[slot]->PatchName);
      return reply(std::move(message));
    }
    case TRequest::CurrentNote:
      return reply(
          {Lead, address, version, G2::RequestCurrentNote, CurrentNote, uint8_t(NoteOn ? 1 : 0)});
    case TRequest::Unknown4A:
    case TRequest::Unknown6:
    case TRequest::Unknown7:
      return reply({Lead, address, version, p[2]});
    case TRequest::Unknown4B:
    case TRequest::Unknown5:
      return reply({Lead, address, version, G2::RequestUnknown4B5, p[3]});
    case TRequest::Upload:
      return Upload(slot, p);
    case TRequest::SelectVariation:
      return SelectVariation(slot, p);
    case TRequest::SetParam:
      SetPatchParam(slot, p);
      return {};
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
  TG2Reply reply = EmbeddedReply({Lead, G2::SlotAddress(slot), Ack, G2::ReplyPatchVersion});
  reply.IsAcknowledgement = true;
  return reply;
}

TG2Reply TG2DeviceState::SelectVariation(int slot, const TByteBuffer& p) {
  const uint8_t variation = p[3];
  if (p[1] != SlotVersions[slot] || variation > 7) return Refuse(p);
  Patches[slot]->PatchDescription->ActiveVariation = variation;
  TG2Reply reply =
      EmbeddedReply({Lead, G2::SlotAddress(slot), p[1], G2::RequestSelectVariation, variation});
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

TByteBuffer TG2DeviceState::NextPanelChange() {
  const int slot = SelectedSlot < 4 ? SelectedSlot : 0;
  TPatch& patch = *Patches[static_cast<size_t>(slot)];
  const int round = PanelChanges++;
  // Every third change chooses the next variation; the others turn the patch-volume knob one
  // step up, back down to 100 from the top, so a long session stays within the knob's range.
  if (round % 3 == 2) {
    const auto variation = static_cast<uint8_t>((patch.PatchDescription->ActiveVariation + 1) % 8);
    patch.PatchDescription->ActiveVariation = variation;
    return {Lead, G2::SlotAddress(slot), SlotVersions[slot], G2::RequestSelectVariation, variation};
  }
  const uint8_t variation = patch.PatchDescription->ActiveVariation;
  constexpr TVariationParameter Knob = VariationParameter(&TVariation::PatchVolume);
  auto& variations = patch.PatchSettings->Variations;
  uint8_t value = 0;
  if (variation < variations.size() && variations[variation]) {
    uint8_t& field = (*variations[variation]).*Knob.Field;
    field = static_cast<uint8_t>(field >= 127 ? 100 : field + 1);
    value = field;
    PatchChanged(slot);
  }
  return {Lead,     G2::SlotAddress(slot), SlotVersions[slot], G2::RequestSetParam,
          2,        Knob.Module,           Knob.Parameter,     value,
          variation};
}

TByteBuffer TG2DeviceState::ListPage(uint8_t mode, uint8_t bank, uint8_t patch) const {
  TByteBuffer page = {Lead, System, 0x00, G2::ReplyListPage, mode, bank, patch, 0, 0, 0, 0, 0};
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
