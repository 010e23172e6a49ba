#pragma once
// What the fuzz targets share: a quiet owner for the link layers, a
// byte reader that cuts the fuzzer's input into decisions and chunks, and
// in-process serial and HID devices that hand those chunks to the real
// port and HID classes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "links/CTransmitChanel.h"
#include "links/HidBackend.h"
#include "links/ProtocolEngine.h"
#include "links/SerialBackend.h"

namespace zr3::fuzz {

// Consumes the input from the front.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  size_t Left() const { return n_; }
  uint8_t Byte() {
    if (!n_) return 0;
    --n_;
    return *p_++;
  }
  std::vector<uint8_t> Take(size_t k) {
    k = k < n_ ? k : n_;
    std::vector<uint8_t> out(p_, p_ + k);
    p_ += k;
    n_ -= k;
    return out;
  }
  std::vector<uint8_t> Rest() { return Take(n_); }

 private:
  const uint8_t* p_;
  size_t n_;
};

// A link owner that shows nothing and is never aborted, with its channel.
// It is a protocol owner too (silent: no request is ever answered) so that
// the protocol engine's target can answer in its place.
class QuietDevice : public IProtocolOwner {
 public:
  QuietDevice() { m_TransmitChanel.SetOwner(this); }
  void Log(const std::string&) override {}
  int Message(const std::string&, const std::string&, unsigned) override { return 0; }
  void OnLinkFailure(const LinkFailure&) override {}
  void OnBytesReceived(const uint8_t*, size_t) override {}
  void OnBytesTransmitted(const uint8_t*, size_t) override {}
  bool IsAbortRequested() override { return false; }
  int SendQueryTo(int, int) override { return 0; }
  int GetProtocol() override { return m_TransmitChanel.m_Protocol; }

  CTransmitChanel m_TransmitChanel;
};

// Chunks one in-process device delivers, one per read, after the first write.
struct Script {
  std::deque<std::vector<uint8_t>> chunks;
  bool written = false;
};

class ScriptedSerialDevice final : public ISerialDevice {
 public:
  explicit ScriptedSerialDevice(Script* s) : s_(s) {}
  int SetLine(int, int, int, int) override { return 0; }
  int Purge(unsigned) override { return 0; }
  int Escape(int) override { return 0; }
  int Write(const uint8_t*, size_t n, size_t* written) override {
    s_->written = true;
    *written = n;
    return 0;
  }
  int Read(uint8_t* buf, size_t room, uint32_t waitMs, size_t* got) override;

 private:
  Script* s_;
};

// Registers the scripted serial device at `path` and resolves every port number to it.
class ScopedScriptedPort {
 public:
  ScopedScriptedPort(const std::string& path, Script* script);
  ~ScopedScriptedPort();

 private:
  std::string path_;
};

// One simulated calculator whose input reports are the script's chunks.
class ScriptedHidBackend final : public IHidBackend {
 public:
  ScriptedHidBackend(Script* s, uint16_t inputReportLength) : s_(s) {
    info_.path = "/fuzz/hid0";
    info_.vendorId = 0x2047;
    info_.productId = 0x0301;
    info_.manufacturer = "Texas Instruments";
    info_.product = "MSP430-based HID Device";
    info_.serial = "FUZZ";
    info_.inputReportLength = inputReportLength;
    info_.outputReportLength = 64;
  }
  std::vector<HidDeviceInfo> Enumerate() override { return {info_}; }
  std::unique_ptr<IHidDevice> Open(const std::string& path) override;

 private:
  Script* s_;
  HidDeviceInfo info_;
};

// Names the broken property of a target before stopping the run.
[[noreturn]] void BrokenProperty(const char* what, int line);
#define ZR3_FUZZ_CHECK(ok) ((ok) ? (void)0 : ::zr3::fuzz::BrokenProperty(#ok, __LINE__))

// Writes a scratch file under the fuzzer's own temp folder and gives its path.
std::string ScratchFile(const std::string& name, const uint8_t* data, size_t size);
std::string ScratchDir();

}  // namespace zr3::fuzz
