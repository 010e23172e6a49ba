// The simulated device's identification line (and what follows it), read by
// the socket HID backend from a real Unix socket.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "FuzzSupport.h"
#include "links/HidBackend.h"

using namespace zr3;

namespace {

// Serves the current payload to every connection, then closes it.
class LineServer {
 public:
  LineServer() {
    dir_ = fuzz::ScratchDir() + "/hid";
    std::filesystem::create_directories(dir_);
    const std::string path = dir_ + "/dev0";
    ::unlink(path.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd_, 8) != 0)
      std::abort();
    std::thread([this] { Serve(); }).detach();
  }
  void Set(std::string payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    payload_ = std::move(payload);
  }
  const std::string& Dir() const { return dir_; }

 private:
  void Serve() {
    for (;;) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string p;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        p = payload_;
      }
      size_t sent = 0;
      while (sent < p.size()) {
        const ssize_t w = ::send(c, p.data() + sent, p.size() - sent, MSG_NOSIGNAL);
        if (w <= 0) break;
        sent += static_cast<size_t>(w);
      }
      ::close(c);
    }
  }
  std::string dir_;
  int fd_ = -1;
  std::mutex mutex_;
  std::string payload_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LineServer server;
  static std::unique_ptr<IHidBackend> backend = MakeSocketHidBackend(server.Dir());
  // The line as sent, always ended, so that the reader never waits out its timeout.
  server.Set(std::string(reinterpret_cast<const char*>(data), size) + "\n");
  const std::vector<HidDeviceInfo> found = backend->Enumerate();
  if (found.size() > 1) std::abort();
  if (found.empty()) return 0;
  const HidDeviceInfo& info = found.front();
  if (info.inputReportLength < 3 || info.inputReportLength > 8192 || info.outputReportLength < 3 ||
      info.outputReportLength > 8192)
    std::abort();
  // Bytes after the line are the first input reports.
  std::unique_ptr<IHidDevice> dev = backend->Open(info.path);
  if (!dev) return 0;
  std::vector<uint8_t> report(info.inputReportLength);
  size_t got = 0;
  while (dev->ReadReport(report.data(), report.size(), 0, &got) == hid::kOk) {
    if (got > report.size()) std::abort();
  }
  return 0;
}
