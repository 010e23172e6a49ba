#pragma once
// Codes of the register protocol the workstation and the calculator speak:
// function codes, exception codes, service-command codes. Shared by the
// program and the simulators, so both sides always mean the same numbers.
#include <cstdint>

namespace zr3 {

// Function codes.
namespace fn {
constexpr uint8_t kRead = 0x03;
constexpr uint8_t kReadInput = 0x04;
constexpr uint8_t kWrite = 0x10;
constexpr uint8_t kFileRead = 0x14;
constexpr uint8_t kCombined = 0x48;      // write and read in one frame, numbered
constexpr uint8_t kExceptionBit = 0x80;  // set in the function code of an exception answer
}  // namespace fn

// Exception codes (the texts are CProtocolEngine::ExceptionText).
namespace exc {
constexpr uint8_t kIllegalFunction = 1;
constexpr uint8_t kIllegalAddress = 2;
constexpr uint8_t kIllegalValue = 3;
constexpr uint8_t kAccessDenied = 15;
constexpr uint8_t kNoDataForDate = 133;
}  // namespace exc

// Service-command codes (written to the service-command region).
namespace cmd {
constexpr int16_t kVerify1 = 3, kVerify2 = 4, kVerify3 = 5, kVerify4 = -91;
constexpr int16_t kEndVerification = 6;
constexpr int16_t kDb1 = 7, kDb2 = 8;
constexpr int16_t kSetTime = 9;
constexpr int16_t kLockCalibration = -101, kEraseArchive = -100;
constexpr int16_t kCalT1 = -99, kCalT2 = -98, kCalT3 = -97, kCalTSave = -96;
constexpr int16_t kCalP1 = -95, kCalPSave = -94, kCalP2 = -93;
constexpr int16_t kPrepare = -92;
}  // namespace cmd

}  // namespace zr3
