#pragma once
// The stand object with a recording owner window, and the bytes it sent.
#include <mutex>
#include <string>
#include <vector>

#include "app/UserInterface.h"
#include "links/SerialBackend.h"
#include "stand/CPln5.h"

namespace zr3::test {

using Bytes = std::vector<uint8_t>;

// Command bytes with CR LF appended.
inline Bytes Cmd(std::initializer_list<uint8_t> body) {
  Bytes b(body);
  b.push_back(0x0D);
  b.push_back(0x0A);
  return b;
}

struct StandWindow : IUserInterface {
  struct Box {
    std::string text, caption;
    unsigned style;
  };
  int Ask(const Question& question) override {
    const std::string& t = question.text;
    const std::string& c = question.caption;
    const unsigned s = question.style;
    std::lock_guard lock(mutex);
    boxes.push_back({t, c, s});
    return mb::kIdOk;
  }
  void OnLog(const std::string& line) override {
    std::lock_guard lock(mutex);
    logs.push_back(line);
  }
  void OnProgress(const std::string& t) override { progress.push_back(t); }
  void OnStatus(const std::string& t) override { status.push_back(t); }
  void OnOperation(const std::string& t) override { operations.push_back(t); }
  void OnBusy(bool) override {}
  void OnDeviceInfo(const std::string&) override {}
  void OnTaskDone(uint32_t) override {}

  // Log lines without their line end, as the device logged them.
  int CountLogged(const std::string& text) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& l : logs)
      if (l == text + "\r\n") ++n;
    return n;
  }
  bool LoggedPrefix(const std::string& prefix) {
    std::lock_guard lock(mutex);
    for (const auto& l : logs)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

  std::mutex mutex;
  std::vector<Box> boxes;
  std::vector<std::string> logs, progress, status, operations;
};

// Every COM number resolves to `path` while this lives.
class ScopedPortPath {
 public:
  explicit ScopedPortPath(const std::string& path) {
    SetSerialPathResolver([path](int) { return path; });
  }
  ~ScopedPortPath() { SetSerialPathResolver({}); }
};

// A stand object in interactive mode reporting to `window`, linked like a
// verification run (port 1), with the steps it posts recorded.
inline void AttachStand(CPln5& stand, StandWindow& window, std::vector<int>* steps) {
  stand.m_OwnerWindow = &window;
  stand.SetMode(0);
  stand.SetupLink(1);
  if (steps) stand.SetStepHook([steps](int s) { steps->push_back(s); });
}

}  // namespace zr3::test
