// A command's log lines and messages, sent to the front end's user
// interface (the console's observer behind it).
#pragma once

#include <string>

#include "app/UserInterface.h"
#include "storage/StorageReporter.h"

namespace zr3 {

class InterfaceReporter final : public IStorageReporter {
 public:
  explicit InterfaceReporter(IUserInterface& ui) : ui_(ui) {}
  void Log(const std::string& line) override { ui_.OnLog(line + "\r\n"); }
  int Message(const std::string& text, const std::string& caption, unsigned style) override {
    return ui_.Ask(Question{text, caption, style, {}});
  }

 private:
  IUserInterface& ui_;
};

}  // namespace zr3
