// The bit writer: the exact inverse of TBitReader and TPatchChunk. Fields go out most
// significant bit first with no alignment between them; a chunk opens byte-aligned with its id and
// a 16-bit big-endian size that EndChunk fills in once the body is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Stream.h"

class TBitWriter {
 public:
  // Appends the low Count bits of Value, most significant first. Count is 1 to 32; 0 writes
  // nothing and a larger count raises std::invalid_argument.
  void WriteBits(uint32_t Value, uint8_t Count);
  // At most 16 characters of Name, each as 8 bits; a 0 byte follows when the name is shorter
  // than 16, as ReadName expects. A name holding a 0 byte is written up to that byte only.
  void WriteName(const std::string& Name);
  // Pads the current byte with 0 bits.
  void AlignToByte();
  // Raw bytes; the writer aligns to the next byte first.
  void WriteByte(uint8_t Value);
  void WriteBytes(const uint8_t* Data, size_t Count);
  // Aligns and writes the id and a size placeholder. Chunks do not nest: BeginChunk while a chunk
  // is open raises std::logic_error.
  void BeginChunk(uint8_t Id);
  // Aligns and back-patches the size as the body's byte count. A body above 65535 bytes cannot be
  // announced and raises EG2Error; EndChunk without an open chunk raises std::logic_error.
  void EndChunk();

  // Everything written so far; a partly written last byte is included with its unwritten bits 0.
  const TByteBuffer& Bytes() const { return Buffer; }
  // Bits written so far, including those of a partly written last byte.
  size_t BitCount() const { return Buffer.size() * 8 - FreeBits; }

 private:
  TByteBuffer Buffer;
  uint8_t FreeBits = 0;  // unwritten low bits of Buffer's last byte
  bool ChunkOpen = false;
  size_t ChunkStart = 0;  // index of the open chunk's id byte
};
