#pragma once
// A link owner for driving the ILink classes directly: every log line,
// failure and block recorded, the abort request settable from any thread.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "links/Link.h"

namespace zr3::test {

class RecordingLinkOwner : public ILinkOwner {
 public:
  // A failure the link reported (what a device would show).
  struct Msg {
    std::string text;
    LinkError code;
  };
  void Log(const std::string& t) override {
    std::lock_guard<std::mutex> lock(mutex);
    logs.push_back(t);
  }
  void OnLinkFailure(const LinkFailure& f) override {
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back({f.text, f.code});
  }
  int Message(const std::string&, const std::string&, unsigned) override { return 0; }
  void OnBytesReceived(const uint8_t* d, size_t n) override {
    std::lock_guard<std::mutex> lock(mutex);
    received.emplace_back(d, d + n);
  }
  void OnBytesTransmitted(const uint8_t* d, size_t n) override {
    std::lock_guard<std::mutex> lock(mutex);
    transmitted.emplace_back(d, d + n);
  }
  bool IsAbortRequested() override { return abort.load(); }

  std::string LastMessage() {
    std::lock_guard<std::mutex> lock(mutex);
    return messages.empty() ? std::string() : messages.back().text;
  }
  bool Logged(const std::string& t) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& l : logs)
      if (l == t) return true;
    return false;
  }

  std::atomic<bool> abort{false};
  // Guards the vectors below. Hold it when reading them directly while a link may still be
  // running; do not hold it when calling the methods that lock it themselves.
  std::mutex mutex;
  std::vector<std::string> logs;
  std::vector<Msg> messages;
  std::vector<std::vector<uint8_t>> received, transmitted;
};

}  // namespace zr3::test
