#include "links/HidBackend.h"

#include <atomic>
#include <mutex>

#include "app/Clock.h"
#include "links/HidBackendInternal.h"

// The process default and what the backends share. The backends live one per
// file: HidBackendSocket.cpp, HidBackendHidapi.cpp, HidBackendNone.cpp.
namespace zr3 {
namespace hid_detail {

// After a real-time wait that brought nothing, let virtual time move on too,
// so that timeouts measured on a virtual clock still end.
void IdleOnClock(uint32_t waitMs) {
  if (Clock().IsVirtual()) Clock().SleepMs(waitMs);
}

// Encodes one code point in one to four bytes; U+041F, for example, becomes D0 9F. Values from
// 0x110000 up append nothing.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x110000) {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace hid_detail

bool HidClaimNamesPath(const HidDeviceChoice::Claim& c, const HidDeviceInfo& d) {
  return !c.path.empty() && (c.path == d.path || (!d.port.empty() && c.path == d.port));
}

bool HidClaimNamesSerial(const HidDeviceChoice::Claim& c, const HidDeviceInfo& d) {
  return !c.serial.empty() && c.serial == d.serial;
}

namespace {

// Not owned: whoever installs a backend must keep it alive while it is in use.
std::atomic<IHidBackend*> g_installed{nullptr};
std::mutex g_backendMutex;

}  // namespace

void InstallHidBackend(IHidBackend* backend) { g_installed.store(backend); }

// An installed backend wins. Otherwise the hidapi one is created at the first such call and kept
// until the program ends, so its reference stays valid between calls.
IHidBackend& CurrentHidBackend() {
  if (IHidBackend* b = g_installed.load()) return *b;
  std::lock_guard<std::mutex> lock(g_backendMutex);
  static std::unique_ptr<IHidBackend> real = MakeHidapiBackend();
  return *real;
}

// The initialiser saves the former pointer before the body replaces it. Nested scopes must end in
// reverse order, or an outer backend would be put back too early.
ScopedHidBackend::ScopedHidBackend(IHidBackend& backend) : previous_(g_installed.load()) {
  InstallHidBackend(&backend);
}

// Restoring a null pointer brings the hidapi fallback back into use.
ScopedHidBackend::~ScopedHidBackend() { InstallHidBackend(previous_); }

}  // namespace zr3
