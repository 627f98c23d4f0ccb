// The class-library stand-ins that the USB link and the patch data share: byte buffers and
// seekable byte streams with 64-bit signed sizes and positions.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using TByteBuffer = std::vector<uint8_t>;

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes at the position and advances it; returns the bytes delivered.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes at the position (growing the stream) and advances it.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t GetPosition() const = 0;
  virtual void SetPosition(int64_t position) = 0;
  virtual int64_t GetSize() const = 0;
  virtual void SetSize(int64_t size) = 0;

  // One byte at the position; false when the stream delivers none.
  bool ReadByte(uint8_t& value) { return Read(&value, 1) == 1; }
  void WriteByte(uint8_t value) { Write(&value, 1); }
  void Seek(int64_t offset) { SetPosition(GetPosition() + offset); }
};

class TMemoryStream final : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(TByteBuffer bytes) : Bytes(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t GetPosition() const override { return Position; }
  void SetPosition(int64_t position) override { Position = position < 0 ? 0 : position; }
  int64_t GetSize() const override { return static_cast<int64_t>(Bytes.size()); }
  void SetSize(int64_t size) override;

  // Direct access to the bytes, as the reply readers and the upload builder need it.
  uint8_t* Memory() { return Bytes.data(); }
  const uint8_t* Memory() const { return Bytes.data(); }
  const TByteBuffer& Buffer() const { return Bytes; }

 private:
  TByteBuffer Bytes;
  int64_t Position = 0;
};

// A read-only stream over a file on disk. Opening a file that cannot be read raises EG2Error
// with the message "Cannot open file \"NAME\"."
class TFileStream final : public TStream {
 public:
  explicit TFileStream(const std::string& fileName);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t GetPosition() const override { return Position; }
  void SetPosition(int64_t position) override { Position = position < 0 ? 0 : position; }
  int64_t GetSize() const override { return Size; }
  void SetSize(int64_t size) override;

 private:
  std::ifstream File;
  int64_t Size = 0;
  int64_t Position = 0;
};
