/*
 * Keeps message boxes and log lines in memory in call order, so a test can compare them once an
 * export has run.
 */
#pragma once
// A reporter that records what the export shows and logs.
#include <string>
#include <vector>

#include "storage/StorageReporter.h"

namespace zr3::test {

struct RecordingReporter final : IStorageReporter {
  struct Shown {
    std::string text, caption;
    unsigned style;
  };
  std::vector<Shown> messages;
  std::vector<std::string> log;
  void Log(const std::string& line) override { log.push_back(line); }
  // Each box is answered with OK at once, so a test needs no operator.
  int Message(const std::string& text, const std::string& caption, unsigned style) override {
    messages.push_back({text, caption, style});
    return mb::kIdOk;
  }
  std::string AllLog() const {
    std::string s;
    for (const auto& l : log) s += l + "\n";
    return s;
  }
};

}  // namespace zr3::test
