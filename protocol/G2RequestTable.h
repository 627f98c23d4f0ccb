// Every request the console sends, described once: the bytes it carries, how the log titles it
// and what form of reply it gets. The link builds its requests and titles from these rows, the
// capture readers and the dissector name recorded traffic by them, and the virtual G2 accepts
// exactly the messages they describe. The titles are fixed texts that stored logs rely on, typos
// included ("Syntch settings"): never correct one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>

#include "G2Catalogue.h"
#include "Stream.h"

namespace G2Requests {

enum class TRequest : uint8_t {
  Init,
  PatchVersion,
  StartCommunication,
  StopCommunication,
  SynthSettings,
  Unknown1,
  Unknown2,
  Performance,
  ListPage,
  SelectSlot,
  PerfMode,
  TestNote,
  Unknown4A,
  Unknown4B,
  Unknown5,
  Unknown6,
  Unknown7,
  PatchName,
  CurrentNote,
  Download,
  Upload,
  SelectVariation,
  SetParam,
};

// Whom the first byte addresses.
enum class TTarget : uint8_t {
  Init,       // the Init command, one byte and nothing else
  System,     // the synth as a whole (2C)
  Slot,       // a slot (28 + slot)
  SlotParam,  // a slot, without a reply (38 + slot)
};

enum class TReplyForm : uint8_t { None, Embedded, Extended };

// A byte of a row: a fixed value, or one the caller gives (the version, a slot, a value).
inline constexpr int16_t Given = -1;

struct TRequestRow {
  TRequest Id;
  TTarget Target;
  int16_t Second;  // the byte after the address: fixed, or Given (a patch version)
  uint8_t Command;
  uint8_t TailSize;  // bytes after the command
  std::array<int16_t, 5> Tail;
  bool Streams;  // the bytes of a stream follow the tail (the upload)
  // The log's title. "{slot}" is the slot, "{version}" the byte after the address, "{0}" the
  // first byte after the command.
  const char* Title;
  bool LogsTitle;  // live edits and the later list pages go out without a title line
  TReplyForm Reply;
};

constexpr int16_t Sys = G2::SystemVersion;

// Rows that share a command are told apart by their fixed bytes (Start/Stop, Unknown 4/5).
inline constexpr TRequestRow RequestTable[] = {
    {TRequest::Init, TTarget::Init, 0, 0, 0, {}, false, "Init", true, TReplyForm::Embedded},
    {TRequest::PatchVersion,
     TTarget::System,
     Sys,
     G2::RequestPatchVersion,
     1,
     {Given},
     false,
     "Get patch version, slot {0}",
     true,
     TReplyForm::Embedded},
    {TRequest::StartCommunication,
     TTarget::System,
     Sys,
     G2::RequestStartStop,
     1,
     {0},
     false,
     "Start communication",
     true,
     TReplyForm::Embedded},
    {TRequest::StopCommunication,
     TTarget::System,
     Sys,
     G2::RequestStartStop,
     1,
     {1},
     false,
     "Stop communication",
     true,
     TReplyForm::Embedded},
    {TRequest::SynthSettings,
     TTarget::System,
     Sys,
     G2::RequestSynthSettings,
     0,
     {},
     false,
     "Syntch settings",
     true,
     TReplyForm::Extended},
    {TRequest::Unknown1,
     TTarget::System,
     Sys,
     G2::RequestUnknown1,
     0,
     {},
     false,
     "Unknown 1",
     true,
     TReplyForm::Embedded},
    {TRequest::Unknown2,
     TTarget::System,
     Given,
     G2::RequestUnknown2,
     0,
     {},
     false,
     "Unknown 2, patch_version {version}",
     true,
     TReplyForm::Embedded},
    {TRequest::Performance,
     TTarget::System,
     Given,
     G2::RequestPerformanceSettings,
     0,
     {},
     false,
     "Performance, settings patch_version {version}",
     true,
     TReplyForm::Extended},
    {TRequest::ListPage,
     TTarget::System,
     Sys,
     G2::RequestListPage,
     3,
     {Given, Given, Given},
     false,
     "List",
     false,
     TReplyForm::Extended},
    {TRequest::SelectSlot,
     TTarget::System,
     G2::SelectSlotVersion,
     G2::RequestSelectSlot,
     1,
     {Given},
     false,
     "Select slot {0}",
     true,
     TReplyForm::Embedded},
    {TRequest::PerfMode,
     TTarget::System,
     Sys,
     G2::RequestPerfMode,
     2,
     {Given, 0x00},
     false,
     "Set perf mode {0}",
     false,
     TReplyForm::Embedded},
    {TRequest::TestNote,
     TTarget::System,
     Sys,
     G2::RequestTestNote,
     2,
     {Given, G2::TestNoteTail},
     false,
     "Play test note",
     false,
     TReplyForm::Embedded},
    {TRequest::Unknown4A,
     TTarget::Slot,
     Given,
     G2::RequestUnknown4A,
     0,
     {},
     false,
     "Unknown 4, slot {slot}, patch_version {version}",
     true,
     TReplyForm::Embedded},
    {TRequest::Unknown4B,
     TTarget::Slot,
     Given,
     G2::RequestUnknown4B5,
     1,
     {0x01},
     false,
     "Unknown 4, slot {slot}, patch_version {version}",
     true,
     TReplyForm::Embedded},
    {TRequest::Unknown5,
     TTarget::Slot,
     Given,
     G2::RequestUnknown4B5,
     1,
     {0x00},
     false,
     "Unknown 5, slot {slot}, patch_version {version}",
     true,
     TReplyForm::Embedded},
    {TRequest::Unknown6,
     TTarget::Slot,
     Given,
     G2::RequestUnknown6,
     0,
     {},
     false,
     "Unknown 6, slot {slot}, patch_version {version}",
     true,
     TReplyForm::Embedded},
    {TRequest::Unknown7,
     TTarget::Slot,
     Given,
     G2::RequestUnknown7,
     0,
     {},
     false,
     "Unknown 7, slot {slot}, patch_version {version}",
     true,
     TReplyForm::Embedded},
    {TRequest::PatchName,
     TTarget::Slot,
     Given,
     G2::RequestPatchName,
     0,
     {},
     false,
     "Patch name, slot {slot}, patch_version {version}",
     true,
     TReplyForm::Extended},
    {TRequest::CurrentNote,
     TTarget::Slot,
     Given,
     G2::RequestCurrentNote,
     0,
     {},
     false,
     "Current note, slot {slot}, patch_version {version}",
     true,
     TReplyForm::Embedded},
    {TRequest::Download,
     TTarget::Slot,
     Given,
     G2::RequestPatch,
     0,
     {},
     false,
     "Download, slot {slot}, patch_version {version}",
     true,
     TReplyForm::Extended},
    // The three bytes before the stream are 0 in every upload; the G2 refuses others.
    {TRequest::Upload,
     TTarget::Slot,
     G2::UploadMarker,
     G2::RequestUpload,
     3,
     {Given, Given, Given},
     true,
     "Upload, slot {slot}",
     true,
     TReplyForm::Embedded},
    {TRequest::SelectVariation,
     TTarget::Slot,
     Given,
     G2::RequestSelectVariation,
     1,
     {Given},
     false,
     "Select variation, slot {slot}, variation {0}",
     false,
     TReplyForm::Embedded},
    {TRequest::SetParam,
     TTarget::SlotParam,
     Given,
     G2::RequestSetParam,
     5,
     {Given, Given, Given, Given, Given},
     false,
     "Set patch param, slot {slot}",
     false,
     TReplyForm::None},
};

constexpr bool RowsInOrder() {
  for (size_t i = 0; i < std::size(RequestTable); ++i)
    if (static_cast<size_t>(RequestTable[i].Id) != i) return false;
  return true;
}
static_assert(RowsInOrder(), "the rows stand in the order of TRequest");

constexpr const TRequestRow& Row(TRequest id) { return RequestTable[static_cast<size_t>(id)]; }

// The bytes a row's message carries before framing (first byte with CommandFlag set, as on the
// wire). `version` fills a given second byte, `given` the given bytes of the tail in order.
TByteBuffer RequestBytes(TRequest id, uint8_t slot = 0, uint8_t version = 0,
                         const TByteBuffer& given = {});
// The title of a row for the same bytes.
std::string RequestTitle(TRequest id, int32_t slot = 0, uint8_t version = 0,
                         const TByteBuffer& given = {});

// The row that describes a payload exactly (first byte with or without CommandFlag), or null.
const TRequestRow* MatchRequest(const uint8_t* payload, size_t size);
// The slot a matched payload addresses (0 for Init and system requests).
uint8_t SlotOf(const TRequestRow& row, const uint8_t* payload);
// The title of a matched payload.
std::string TitleOf(const TRequestRow& row, const uint8_t* payload);

}  // namespace G2Requests
