#pragma once
// Checksums of the link layer. Every calculator frame and the calibration
// checksum use CRC-16/MODBUS; X-25 and LRC serve two framings kept for
// configurable links.
#include <cstddef>
#include <cstdint>

namespace zr3 {

// CRC-16/MODBUS: reflected polynomial 0xA001, initial 0xFFFF, no final XOR.
// On the wire the low byte goes first.
uint16_t Crc16Modbus(const uint8_t* data, size_t n);
// Continues a CRC-16/MODBUS over more bytes (start with 0xFFFF).
uint16_t Crc16ModbusUpdate(uint16_t crc, const uint8_t* data, size_t n);

// CRC-16/X-25: reflected polynomial 0x8408, initial 0xFFFF, result XOR 0xFFFF.
uint16_t Crc16X25(const uint8_t* data, size_t n);

// LRC as in Modbus ASCII: the 8-bit sum of the bytes, negated.
uint8_t Lrc8(const uint8_t* data, size_t n);

// Writes `crc` low byte first at `out[0..1]`.
inline void PutCrcLowFirst(uint8_t* out, uint16_t crc) {
  out[0] = static_cast<uint8_t>(crc & 0xFF);
  out[1] = static_cast<uint8_t>(crc >> 8);
}
// Reads a low-byte-first CRC at `in[0..1]`.
inline uint16_t GetCrcLowFirst(const uint8_t* in) {
  return static_cast<uint16_t>(in[0] | (in[1] << 8));
}

}  // namespace zr3
