#include "links/Checksums.h"

namespace zr3 {

uint16_t Crc16ModbusUpdate(uint16_t crc, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

uint16_t Crc16Modbus(const uint8_t* data, size_t n) { return Crc16ModbusUpdate(0xFFFF, data, n); }

uint16_t Crc16X25(const uint8_t* data, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
  }
  return static_cast<uint16_t>(crc ^ 0xFFFF);
}

uint8_t Lrc8(const uint8_t* data, size_t n) {
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  // A block plus its LRC sums to 0 modulo 256: bytes 01 03 give 04, so the LRC is FC.
  return static_cast<uint8_t>(-sum);
}

}  // namespace zr3
