#pragma once
// The one interface through which device objects and their worker threads
// report to whoever shows them: the main window, or the console front end.
// Calls are synchronous: the worker waits until the observer returns, as a
// sent window message would. Observers must not call back into the device
// except through its thread-safe entry points (queueing a task or a service
// command, Abort).
#include <cstdint>
#include <string>

#include "app/UserInterface.h"

namespace zr3 {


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
