#pragma once
// Where database operations report failures: a log line and a message box,
// normally the device object's own operations (which stay silent in silent
// mode). Operations given no reporter fail silently apart from their result.
#include <string>

#include "app/UserInterface.h"
#include "links/Link.h"

namespace zr3 {

class IStorageReporter {
 public:
  virtual ~IStorageReporter() = default;
  virtual void Log(const std::string& line) = 0;
  virtual int Message(const std::string& text, const std::string& caption, unsigned style) = 0;
};

// Reports through a device object's log and message operations.
class DeviceStorageReporter final : public IStorageReporter {
 public:
  explicit DeviceStorageReporter(ILinkOwner& device) : device_(device) {}
  void Log(const std::string& line) override { device_.Log(line); }
  int Message(const std::string& text, const std::string& caption, unsigned style) override {
    return device_.Message(text, caption, style);
  }

 private:
  ILinkOwner& device_;
};

constexpr const char* kCaptionInformation = "Информация";
constexpr const char* kCaptionError = "Ошибка";

}  // namespace zr3
