#pragma once
// A reporter that records what the export shows and logs.
#include <string>
#include <vector>

#include "app/UserInterface.h"

namespace zr3::test {

struct RecordingReporter final : QuietUserInterface {
  struct Shown {
    std::string text, caption;
    unsigned style;
  };
  std::vector<Shown> messages;
  std::vector<std::string> log;
  void OnLog(const std::string& line) override {
    log.push_back(line.ends_with("\r\n") ? line.substr(0, line.size() - 2) : line);
  }
  int Ask(const Question& q) override {
    messages.push_back({q.text, q.caption, q.style});
    return mb::kIdOk;
  }
  std::string AllLog() const {
    std::string s;
    for (const auto& l : log) s += l + "\n";
    return s;
  }
};

}  // namespace zr3::test
