#include "G2Crc.h"

#include <array>

namespace {

// The CRC of each byte value on its own, shifted through the high byte: one lookup a byte in
// place of eight conditional shifts, which matters for bodies of tens of kilobytes.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (int value = 0; value < 256; ++value) {
    auto crc = static_cast<uint16_t>(value << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    table[static_cast<size_t>(value)] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> CrcTable = MakeCrcTable();

}  // namespace

uint16_t Crc16Update(uint16_t crc, uint8_t data) {
  return static_cast<uint16_t>((crc << 8) ^ CrcTable[((crc >> 8) ^ data) & 0xFF]);
}

namespace G2 {

uint16_t Crc16(const uint8_t* data, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) crc = Crc16Update(crc, data[i]);
  return crc;
}

}  // namespace G2
