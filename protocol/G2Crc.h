// The CRC that every G2 frame and message carries.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-16 with polynomial 0x1021, MSB first, start 0, no final XOR; one byte a call.
uint16_t Crc16Update(uint16_t crc, uint8_t data);

namespace G2 {

// CRC over count bytes, starting from 0.
uint16_t Crc16(const uint8_t* data, size_t count);

}  // namespace G2
