#pragma once
// What the core reports to whoever shows it (the window, or the console
// front end), and the message-box styles and answers every layer uses.
#include <cstdint>
#include <string>

namespace zr3 {

// Message-box styles and answers, with the Windows values the records and
// logs of this program have always used.
namespace mb {
constexpr unsigned kOk = 0x00;
constexpr unsigned kYesNo = 0x04;
constexpr unsigned kIconError = 0x10;
constexpr unsigned kIconQuestion = 0x20;
constexpr unsigned kIconExclamation = 0x30;
constexpr unsigned kIconInformation = 0x40;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;
// The four styles of the program.
constexpr unsigned kInformation = kOk | kIconInformation;  // caption "Информация"
constexpr unsigned kExclamation = kOk | kIconExclamation;
constexpr unsigned kError = kOk | kIconError;              // caption "Ошибка"
constexpr unsigned kQuestion = kYesNo | kIconQuestion;     // caption "Подтверждение выполнения"
}  // namespace mb

// Timers of the main window. The lamp timers are started by the exchange
// hooks with 1 ms for every block (n even lights the lamp, n + 1 darkens it).
enum TimerId : int {
  kLampReceiveTimer = 1026,       // calculator received
  kLampTransmitTimer = 1028,      // calculator transmitted
  kStandLampReceiveTimer = 1030,  // stand received
  kStandLampTransmitTimer = 1032, // stand transmitted
  kPassportScannerTimer = 1042,   // serial-field scanner pause (1000 ms)
  kStartupTimer = 1043,           // one shot 1500 ms after start: results file, production database
};

// Controls of the main window and tool windows that the core writes texts to.
enum ControlId : int {
  kStatusTextControl = 1012,     // OnStatus
  kProgressTextControl = 1032,   // OnProgress
  kOperationTextControl = 1034,  // OnOperation
  kImportWindowTextControl = 1044,  // the import window's text (OnControlText)
};

}  // namespace zr3
