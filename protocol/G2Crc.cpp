#include "G2Crc.h"

uint16_t Crc16Update(uint16_t crc, uint8_t data) {
  // Bit by bit, most significant first; the same result as folding the byte in through a
  // separate register, with fewer steps per bit.
  crc ^= static_cast<uint16_t>(data << 8);
  for (int bit = 0; bit < 8; ++bit)
    crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
  return crc;
}

namespace G2 {

uint16_t Crc16(const uint8_t* data, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) crc = Crc16Update(crc, data[i]);
  return crc;
}

}  // namespace G2
