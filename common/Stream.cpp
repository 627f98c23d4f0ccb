/*
 * Implements the memory stream and the read-only file stream, each keeping its own Position: reads
 * stop at the end and return a short count or 0, and the file stream throws on writing or
 * resizing.
 */
#include "Stream.h"

#include <algorithm>
#include <cstring>

#include "G2Error.h"

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // Negative when Position was set past the end, which then reads as 0 bytes.
  const int64_t available = GetSize() - Position;
  if (count <= 0 || available <= 0) return 0;
  const int64_t n = std::min(count, available);
  std::memcpy(buffer, Bytes.data() + Position, static_cast<size_t>(n));
  Position += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // A gap is filled with zeros: 2 bytes written at position 6 of a 4-byte buffer leave bytes 4 and
  // 5 zero.
  if (Position + count > GetSize()) Bytes.resize(static_cast<size_t>(Position + count));
  std::memcpy(Bytes.data() + Position, buffer, static_cast<size_t>(count));
  Position += count;
  return count;
}

void TMemoryStream::SetSize(int64_t size) {
  Bytes.resize(static_cast<size_t>(size < 0 ? 0 : size));
  if (Position > GetSize()) Position = GetSize();
}

TFileStream::TFileStream(const std::string& fileName) : File(fileName, std::ios::binary) {
  if (!File) throw EG2Error("Cannot open file \"" + fileName + "\".");
  File.seekg(0, std::ios::end);
  Size = static_cast<int64_t>(File.tellg());
  File.seekg(0, std::ios::beg);
  if (!File || Size < 0) throw EG2Error("Cannot open file \"" + fileName + "\".");
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  const int64_t available = Size - Position;
  if (count <= 0 || available <= 0) return 0;
  const int64_t n = std::min(count, available);
  // A failed state left by an earlier read would make seekg fail too, so it is cleared first.
  File.clear();
  File.seekg(Position);
  File.read(static_cast<char*>(buffer), n);
  const int64_t got = static_cast<int64_t>(File.gcount());
  Position += got;
  return got;
}

int64_t TFileStream::Write(const void*, int64_t) { throw EG2Error("Stream write error."); }

void TFileStream::SetSize(int64_t) { throw EG2Error("Stream write error."); }
