#pragma once
// The one interface through which device objects and their worker threads
// report to whoever shows them: the main window, or the console front end.
// Calls are synchronous: the worker waits until the observer returns, as a
// sent window message would. Observers must not call back into the device
// except through its thread-safe entry points (queueing a task or a service
// command, Abort).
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

// Lamp timers started by the exchange hooks.
constexpr int kLampReceiveTimer = 1026;
constexpr int kLampTransmitTimer = 1028;

class IDeviceObserver {
 public:
  virtual ~IDeviceObserver() = default;

  // Message box owned by the main window; returns the answer (mb::kIdYes ...).
  virtual int OnMessageBox(const std::string& text, const std::string& caption, unsigned style) = 0;
  // One line for the exchange monitor (the text ends in "\r\n").
  virtual void OnLog(const std::string& line) = 0;
  virtual void OnProgress(const std::string& text) = 0;   // status field 1032
  virtual void OnStatus(const std::string& text) = 0;     // status field 1012
  virtual void OnOperation(const std::string& text) = 0;  // status field 1034
  virtual void OnControlText(int controlId, const std::string& text) {}
  // The busy flag changed; read it from the device.
  virtual void OnBusy(bool busy) = 0;
  // "Информация о приборе: ..." or empty.
  virtual void OnDeviceInfo(const std::string& text) = 0;
  // A task ended with a non-zero result.
  virtual void OnTaskDone(uint32_t taskCode) = 0;
  // A transmit or receive lamp is to blink for `ms`.
  virtual void OnLamp(int timerId, unsigned ms) {}
  // The window-ready flag of the main window.
  virtual bool IsReady() const { return true; }
};

}  // namespace zr3
