/*
 * Packs values into a growing byte buffer whose last byte may be partly filled. FreeBits counts
 * the bits still open there, and the bit, byte and chunk writers all share it, so a byte-level
 * write first gives up the open bits.
 */
#include "BitWriter.h"

#include <algorithm>
#include <stdexcept>

#include "G2Error.h"
#include "PatchTexts.h"

void TBitWriter::WriteBits(uint32_t Value, uint8_t Count) {
  if (Count > 32) throw std::invalid_argument("WriteBits: at most 32 bits");
  int left = Count;
  while (left > 0) {
    if (FreeBits == 0) {
      Buffer.push_back(0);
      FreeBits = 8;
    }
    const int take = left < FreeBits ? left : FreeBits;
    left -= take;
    // left is lowered before the shift, so a 32-bit Count shifts by 31 at most. With 3 bits free
    // and the 5-bit value 10110, the first pass stores 101 and the second puts 10 at the top of a
    // new byte, leaving 6 free.
    const uint32_t bits = (Value >> left) & ((1u << take) - 1u);
    FreeBits = static_cast<uint8_t>(FreeBits - take);
    Buffer.back() = static_cast<uint8_t>(Buffer.back() | (bits << FreeBits));
  }
}

void TBitWriter::WriteName(const std::string& Name) {
  // A 0 byte would end the name early on reading and put the rest out of step.
  const size_t end = Name.find('\0');
  // Without a 0 byte, end is npos, the largest size_t, and drops out of the minimum.
  const size_t length = std::min<size_t>({Name.size(), end, 16});
  for (size_t i = 0; i < length; ++i) WriteBits(static_cast<uint8_t>(Name[i]), 8);
  if (length < 16) WriteBits(0, 8);
}

void TBitWriter::AlignToByte() { FreeBits = 0; }

void TBitWriter::WriteByte(uint8_t Value) {
  AlignToByte();
  Buffer.push_back(Value);
}

void TBitWriter::WriteBytes(const uint8_t* Data, size_t Count) {
  AlignToByte();
  if (Count > 0) Buffer.insert(Buffer.end(), Data, Data + Count);
}

void TBitWriter::BeginChunk(uint8_t Id) {
  if (ChunkOpen) throw std::logic_error("BeginChunk: a chunk is already open");
  AlignToByte();
  ChunkStart = Buffer.size();
  ChunkOpen = true;
  Buffer.push_back(Id);
  Buffer.push_back(0);
  Buffer.push_back(0);
}

void TBitWriter::EndChunk() {
  if (!ChunkOpen) throw std::logic_error("EndChunk: no chunk is open");
  AlignToByte();
  ChunkOpen = false;
  // The size leaves out the 3 header bytes.
  const size_t size = Buffer.size() - ChunkStart - 3;
  if (size > 0xFFFF) throw EG2Error(PatchTexts::ChunkTooLarge);
  Buffer[ChunkStart + 1] = static_cast<uint8_t>(size >> 8);
  Buffer[ChunkStart + 2] = static_cast<uint8_t>(size & 0xFF);
}
