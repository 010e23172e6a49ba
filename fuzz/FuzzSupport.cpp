#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/Clock.h"

namespace zr3::fuzz {

int ScriptedSerialDevice::Read(uint8_t* buf, size_t room, uint32_t waitMs, size_t* got) {
  *got = 0;
  if (!s_->written || s_->chunks.empty()) {
    Clock().SleepMs(waitMs);
    return 0;
  }
  // A chunk larger than the caller's room stays queued for the next read: 10 bytes with room for 4
  // arrive as 4, 4 and 2. An empty chunk uses up one read that gets zero bytes.
  std::vector<uint8_t>& c = s_->chunks.front();
  const size_t n = c.size() < room ? c.size() : room;
  if (n) std::memcpy(buf, c.data(), n);
  c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n));
  if (c.empty()) s_->chunks.pop_front();
  *got = n;
  return 0;
}

ScopedScriptedPort::ScopedScriptedPort(const std::string& path, Script* script) : path_(path) {
  RegisterSerialDevice(path, [script] { return std::make_unique<ScriptedSerialDevice>(script); });
  SetSerialPathResolver([path](int) { return path; });
}

ScopedScriptedPort::~ScopedScriptedPort() {
  SetSerialPathResolver({});
  UnregisterSerialDevice(path_);
}

namespace {

class ScriptedHidDevice final : public IHidDevice {
 public:
  ScriptedHidDevice(Script* s, HidDeviceInfo info) : s_(s), info_(std::move(info)) {}
  const HidDeviceInfo& Info() const override { return info_; }
  int WriteReport(const uint8_t*, size_t, uint32_t) override {
    s_->written = true;
    return hid::kOk;
  }
  int ReadReport(uint8_t* buf, size_t room, uint32_t waitMs, size_t* got) override {
    *got = 0;
    if (!s_->written || s_->chunks.empty()) {
      Clock().SleepMs(waitMs);
      return hid::kTimeout;
    }
    // Unlike the serial device, one read uses up the whole chunk: with 64-byte reports and room
    // for 16, the other 48 bytes are dropped.
    std::vector<uint8_t> c = std::move(s_->chunks.front());
    s_->chunks.pop_front();
    // A report is its full length on the wire; a short chunk is zero-padded.
    c.resize(info_.inputReportLength, 0);
    const size_t n = c.size() < room ? c.size() : room;
    if (n) std::memcpy(buf, c.data(), n);
    *got = n;
    return hid::kOk;
  }

 private:
  Script* s_;
  HidDeviceInfo info_;
};

}  // namespace

std::unique_ptr<IHidDevice> ScriptedHidBackend::Open(const std::string& path) {
  if (path != info_.path) return nullptr;
  return std::make_unique<ScriptedHidDevice>(s_, info_);
}

void BrokenProperty(const char* what, int line) {
  std::fprintf(stderr, "property broken (line %d): %s\n", line, what);
  std::abort();
}

std::string ScratchDir() {
  static const std::string dir = [] {
    // Memory-backed when possible: the stores under test sync every write.
    std::error_code ec;
    const std::filesystem::path base = ::access("/dev/shm", W_OK) == 0
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path(ec);
    auto d = base / ("zr3-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    static std::string removeAtExit;
    removeAtExit = d.string();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removeAtExit, ec);
    });
    return d.string();
  }();
  return dir;
}

std::string ScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = ScratchDir() + "/" + name;
  // Truncation keeps a longer earlier input from leaving its tail behind; the stream closes on
  // return, before the caller opens the path.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

}  // namespace zr3::fuzz
