// The G2's language named once: command bytes, addresses, request and reply codes, the reply
// packet forms and the chunk ids of its patch data. The link, the virtual G2, the patch data and
// the test doubles all take their bytes from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace G2 {

// ---- Commands ----
// Init is the one command framed as it is; every other goes out behind FrameLead with
// CommandFlag set on its first byte.
inline constexpr uint8_t CommandInit = 0x80;
inline constexpr uint8_t FrameLead = 0x01;
inline constexpr uint8_t CommandFlag = 0x20;
// The high nibble of the first byte of a command the G2 does not answer.
inline constexpr uint8_t KindNoReply = 0x3;

// Addresses: one per slot, and the synth as a whole. Replies carry them without CommandFlag.
inline constexpr uint8_t AddressSlot0 = 0x08;
inline constexpr uint8_t AddressSystem = 0x0C;
constexpr uint8_t SlotAddress(int slot) { return static_cast<uint8_t>(AddressSlot0 + slot); }
// The first byte of a slot command (0x28 + slot) and of a system command (0x2C).
constexpr uint8_t SlotCommand(int slot) { return SlotAddress(slot) | CommandFlag; }
inline constexpr uint8_t SystemCommand = AddressSystem | CommandFlag;
// The first byte of a parameter change of a slot (0x38 + slot); no reply comes.
constexpr uint8_t SlotParamCommand(int slot) {
  return static_cast<uint8_t>((KindNoReply << 4) | (AddressSlot0 + slot));
}
// The address a command's first byte names, CommandFlag taken off.
constexpr uint8_t AddressOf(uint8_t commandByte) {
  return static_cast<uint8_t>(commandByte & ~CommandFlag);
}
constexpr bool IsSlotAddress(uint8_t address) {
  return address >= AddressSlot0 && address < AddressSlot0 + 4;
}

// The byte that system requests carry where slot requests carry the patch version.
inline constexpr uint8_t SystemVersion = 0x41;
// The byte that selecting a slot carries there.
inline constexpr uint8_t SelectSlotVersion = 0x00;
// The "version" byte of an upload, and the byte before the reply code of an acknowledgement.
inline constexpr uint8_t UploadMarker = 0x53;
inline constexpr uint8_t ReplyAck = 0x40;

// Request codes (the byte after address and version). System requests:
inline constexpr uint8_t RequestSynthSettings = 0x02;
inline constexpr uint8_t RequestSelectSlot = 0x09;
inline constexpr uint8_t RequestPerformanceSettings = 0x10;
inline constexpr uint8_t RequestListPage = 0x14;
inline constexpr uint8_t RequestPatchVersion = 0x35;
inline constexpr uint8_t RequestPerfMode = 0x3E;
inline constexpr uint8_t RequestTestNote = 0x56;
inline constexpr uint8_t RequestUnknown2 = 0x59;
inline constexpr uint8_t RequestStartStop = 0x7D;
inline constexpr uint8_t RequestUnknown1 = 0x81;
// Slot requests:
inline constexpr uint8_t RequestPatchName = 0x28;
inline constexpr uint8_t RequestUnknown7 = 0x2E;
inline constexpr uint8_t RequestUpload = 0x37;
inline constexpr uint8_t RequestPatch = 0x3C;
inline constexpr uint8_t RequestSetParam = 0x40;
inline constexpr uint8_t RequestCurrentNote = 0x68;
inline constexpr uint8_t RequestSelectVariation = 0x6A;
inline constexpr uint8_t RequestUnknown4A = 0x6E;
inline constexpr uint8_t RequestUnknown6 = 0x70;
inline constexpr uint8_t RequestUnknown4B5 = 0x71;  // 01 for Unknown 4, 00 for Unknown 5

// The test note's two steps and the byte after them.
inline constexpr uint8_t TestNotePlay = 0x00;
inline constexpr uint8_t TestNoteRelease = 0x01;
inline constexpr uint8_t TestNoteTail = 0x20;

// ---- Replies ----
// Every reply message starts with ReplyLead, then the address.
inline constexpr uint8_t ReplyLead = 0x01;
inline constexpr uint8_t ReplyPatchVersion = 0x36;  // also what an upload is acknowledged with
inline constexpr uint8_t ReplyListPage = 0x15;

// Interrupt packets: the low nibble of byte 0 tells the form; an embedded packet's high nibble
// is the index of its last CRC byte, an extended one's bytes 1 and 2 the size of the message
// that follows on bulk-in.
inline constexpr size_t InterruptPacketSize = 16;
inline constexpr uint8_t PacketExtended = 0x1;
inline constexpr uint8_t PacketEmbedded = 0x2;
inline constexpr size_t MaxEmbeddedMessage = 13;
// Where the version stands in a patch-version reply packet (header byte included).
inline constexpr size_t VersionReplyIndex = 6;
// Where a name starts in a patch-name reply packet, and where entries start in a list page.
inline constexpr size_t NameReplyIndex = 5;
inline constexpr size_t ListEntriesIndex = 12;

// Longest name on the wire (patch names, list entries).
inline constexpr size_t MaxNameLength = 16;

// ---- Patch data ----
// Chunk ids of the patch body.
inline constexpr uint8_t ChunkPatchDescription = 0x21;
inline constexpr uint8_t ChunkPadding = 0x2D;  // a two-byte entry with no body of its own
inline constexpr uint8_t ChunkModuleList = 0x4A;
inline constexpr uint8_t ChunkParameters = 0x4D;
inline constexpr uint8_t ChunkCableList = 0x52;
inline constexpr uint8_t ChunkModuleNames = 0x5A;
inline constexpr uint8_t ChunkParamNames = 0x5B;
inline constexpr uint8_t ChunkControllers = 0x60;
inline constexpr uint8_t ChunkKnobs = 0x62;
inline constexpr uint8_t ChunkMorphParameters = 0x65;
inline constexpr uint8_t ChunkUnknown1 = 0x69;
inline constexpr uint8_t ChunkPatchNotes = 0x6F;

// The location that selects the patch settings (in 0x4D) and the morph labels (in 0x5B).
inline constexpr uint8_t LocationPatchSettings = 2;

}  // namespace G2
