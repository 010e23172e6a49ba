#pragma once
// A device owner for protocol-engine tests: SendQueryTo hands the engine's
// request straight to a peer function (a register array, or the simulated
// calculator) and puts the peer's answer into the engine's answer buffer.
// Every request, log line and message is recorded.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/UserInterface.h"
#include "devices/CDevice.h"
#include "links/Checksums.h"
#include "links/ProtocolEngine.h"

namespace zr3::test {

using Frame = std::vector<uint8_t>;

inline void AppendCrc(Frame& f) {
  const uint16_t crc = Crc16Modbus(f.data(), f.size());
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
}
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

class EngineHost : public IProtocolOwner {
 public:
  // A failure the engine reported, with the box a device shows it in.
  struct Msg {
    std::string text, caption;
    unsigned style;
    LinkError code;
  };
  // Returns false for silence (SendQueryTo then returns `silenceResult`).
  using Peer = std::function<bool(const Frame& request, Frame& answer)>;

  EngineHost() { engine.SetOwner(this); }

  CProtocolEngine engine;
  Peer peer;
  int protocol = 0;
  int silenceResult = 0;
  std::vector<Frame> requests;
  std::vector<std::string> logs;
  std::vector<Msg> messages;

  int SendQueryTo(int, int) override {
    if (engine.m_RequestLength) {
      requests.emplace_back(engine.m_Request, engine.m_Request + engine.m_RequestLength);
    }
    Frame answer;
    if (!peer || !peer(requests.empty() ? Frame{} : requests.back(), answer)) {
      return silenceResult;
    }
    std::memset(engine.m_Answer, 0, sizeof engine.m_Answer);
    std::memcpy(engine.m_Answer, answer.data(), answer.size());
    engine.m_AnswerLength = static_cast<uint16_t>(answer.size());
    return 1;
  }
  void Log(const std::string& t) override { logs.push_back(t); }
  void OnLinkFailure(const LinkFailure& f) override {
    const CDevice::FailureBox box = CDevice::LinkFailureBox(f.code);
    messages.push_back({f.text, box.caption, box.style, f.code});
  }
  int Message(const std::string&, const std::string&, unsigned) override { return 0; }
  int GetProtocol() override { return protocol; }
  bool IsAbortRequested() override { return false; }
  void OnBytesReceived(const uint8_t*, size_t) override {}
  void OnBytesTransmitted(const uint8_t*, size_t) override {}

  bool Logged(const std::string& t) const {
    for (const auto& l : logs)
      if (l == t) return true;
    return false;
  }
};

// A register-space peer answering functions 3, 16 and 0x48 like the
// calculator, with faults to inject.
class RegisterPeer {
 public:
  std::vector<uint16_t> regs = std::vector<uint16_t>(0x10000, 0);
  int exceptionCode = -1;  // >= 0: answer every request with this exception
  int shortAnswers = 0;    // this many answers lose their last data word
  bool wrongEcho = false;  // function 16 echoes another first register
  bool wrongFunction = false;
  int staleNumbers = 0;  // this many 0x48 answers carry the previous number
  uint16_t lastNumber = 0xFFFF;

  bool operator()(const Frame& q, Frame& a) {
    a.clear();
    const uint8_t fn = q[1];
    if (exceptionCode >= 0) {
      a = {q[0], static_cast<uint8_t>(fn | 0x80), static_cast<uint8_t>(exceptionCode)};
      if (fn == 0x48) a = {q[0], 0xC8, 0, static_cast<uint8_t>(exceptionCode), q[12], q[13]};
      AppendCrc(a);
      return true;
    }
    if (fn == 3) {
      const uint16_t first = Be16(&q[2]), count = Be16(&q[4]);
      a = {q[0], 3, static_cast<uint8_t>(2 * count)};
      for (uint32_t r = first; r < first + count; ++r) {
        a.push_back(static_cast<uint8_t>(regs[r] >> 8));
        a.push_back(static_cast<uint8_t>(regs[r]));
      }
    } else if (fn == 16) {
      const uint16_t first = Be16(&q[2]), count = Be16(&q[4]);
      for (uint32_t i = 0; i < count; ++i) regs[first + i] = Be16(&q[7 + 2 * i]);
      a = {q[0], 16, q[2], static_cast<uint8_t>(q[3] + (wrongEcho ? 1 : 0)), q[4], q[5]};
    } else if (fn == 0x48) {
      const uint16_t rFirst = Be16(&q[2]), rCount = Be16(&q[4]);
      const uint16_t wFirst = Be16(&q[6]), wCount = Be16(&q[8]);
      for (uint32_t i = 0; i < wCount; ++i) regs[wFirst + i] = Be16(&q[14 + 2 * i]);
      uint16_t number = Be16(&q[12]);
      if (staleNumbers > 0) {
        --staleNumbers;
        number = static_cast<uint16_t>(number - 1);
      }
      a = {q[0], 0x48, 0, 0, static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
      for (uint32_t r = rFirst; r < rFirst + rCount; ++r) {
        a.push_back(static_cast<uint8_t>(regs[r] >> 8));
        a.push_back(static_cast<uint8_t>(regs[r]));
      }
    } else {
      a = {q[0], static_cast<uint8_t>(fn | 0x80), 1};
    }
    if (wrongFunction) a[1] = fn == 3 ? 4 : 3;
    if (shortAnswers > 0 && a.size() > 5) {
      --shortAnswers;
      a.resize(a.size() - 2);
    }
    AppendCrc(a);
    return true;
  }
};

}  // namespace zr3::test
