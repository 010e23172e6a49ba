// Simulated devices: one Unix-domain stream socket per device interface, an
// identification line on every connection, then reports of their fixed
// lengths.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "links/HidBackend.h"
#include "links/HidBackendInternal.h"

namespace zr3 {
namespace {

using hid_detail::AppendUtf8;
using hid_detail::IdleOnClock;

// Milliseconds of the steady clock: socket and hidraw I/O happen in real time
// whatever clock the program runs on.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The identification line: one flat JSON object of strings and numbers.
// Anything it does not understand makes the line unusable (returns false).
class JsonLine {
 public:
  explicit JsonLine(const std::string& s) : s_(s) {}

  bool Parse(std::map<std::string, std::string>& strings, std::map<std::string, long long>& ints) {
    Ws();
    if (!Eat('{')) return false;
    Ws();
    if (Eat('}')) return true;
    for (;;) {
      Ws();
      std::string key;
      if (!String(key)) return false;
      Ws();
      if (!Eat(':')) return false;
      Ws();
      if (Peek() == '"') {
        std::string v;
        if (!String(v)) return false;
        strings[key] = v;
      } else if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9')) {
        long long v;
        if (!Number(v)) return false;
        ints[key] = v;
      } else if (!Word("true") && !Word("false") && !Word("null")) {
        return false;
      }
      Ws();
      if (Eat(',')) continue;
      if (Eat('}')) return true;
      return false;
    }
  }

 private:
  char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++i_;
    return true;
  }
  void Ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n'))
      ++i_;
  }
  bool Word(const char* w) {
    const size_t n = std::strlen(w);
    if (s_.compare(i_, n, w) != 0) return false;
    i_ += n;
    return true;
  }
  bool Hex4(uint32_t& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= c - '0';
      else if (c >= 'a' && c <= 'f')
        v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v |= c - 'A' + 10;
      else
        return false;
    }
    return true;
  }
  bool String(std::string& out) {
    if (!Eat('"')) return false;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && s_.compare(i_, 2, "\\u") == 0) {
            i_ += 2;
            uint32_t lo;
            if (!Hex4(lo) || lo < 0xDC00 || lo >= 0xE000) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool Number(long long& v) {
    const size_t begin = i_;
    if (Peek() == '-') ++i_;
    while (Peek() >= '0' && Peek() <= '9') ++i_;
    // Fractions or exponents have no place in the line.
    if (Peek() == '.' || Peek() == 'e' || Peek() == 'E') return false;
    const std::string t = s_.substr(begin, i_ - begin);
    if (t.empty() || t == "-" || t.size() > 18) return false;
    v = std::strtoll(t.c_str(), nullptr, 10);
    return true;
  }

  const std::string& s_;
  size_t i_ = 0;
};

bool ParseInfoLine(const std::string& line, const std::string& path, HidDeviceInfo* info) {
  std::map<std::string, std::string> strings;
  std::map<std::string, long long> ints;
  if (!JsonLine(line).Parse(strings, ints)) return false;
  auto intOf = [&](const char* k, long long& v) {
    auto it = ints.find(k);
    if (it == ints.end()) return false;
    v = it->second;
    return true;
  };
  long long vid, pid, inLen, outLen;
  if (!intOf("vendor_id", vid) || !intOf("product_id", pid) ||
      !intOf("input_report_length", inLen) || !intOf("output_report_length", outLen))
    return false;
  if (vid < 0 || vid > 0xFFFF || pid < 0 || pid > 0xFFFF) return false;
  // A report must hold at least the report number and the payload count.
  if (inLen < 3 || inLen > 8192 || outLen < 3 || outLen > 8192) return false;
  info->path = path;
  info->port = std::filesystem::path(path).filename().string();
  info->vendorId = static_cast<uint16_t>(vid);
  info->productId = static_cast<uint16_t>(pid);
  info->manufacturer = strings["manufacturer"];
  info->product = strings["product"];
  info->serial = strings["serial"];
  info->inputReportLength = static_cast<uint16_t>(inLen);
  info->outputReportLength = static_cast<uint16_t>(outLen);
  return true;
}

constexpr int kLineWaitMs = 2000;
constexpr size_t kMaxLine = 4096;

// Connects to a device socket and reads its identification line. -1 on
// failure; `rest` gets any bytes that followed the line.
int ConnectAndIdentify(const std::string& path, HidDeviceInfo* info, std::string* rest) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  std::string buf;
  const int64_t deadline = SteadyMs() + kLineWaitMs;
  size_t nl;
  while ((nl = buf.find('\n')) == std::string::npos) {
    const int64_t left = deadline - SteadyMs();
    if (left <= 0 || buf.size() > kMaxLine) {
      ::close(fd);
      return -1;
    }
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ::close(fd);
      return -1;
    }
    char chunk[512];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      ::close(fd);
      return -1;
    }
    buf.append(chunk, static_cast<size_t>(n));
  }
  if (!ParseInfoLine(buf.substr(0, nl), path, info)) {
    ::close(fd);
    return -1;
  }
  if (rest) *rest = buf.substr(nl + 1);
  return fd;
}

class SocketHidDevice final : public IHidDevice {
 public:
  SocketHidDevice(int fd, HidDeviceInfo info, std::string pending)
      : fd_(fd), info_(std::move(info)), pending_(std::move(pending)) {}
  ~SocketHidDevice() override { ::close(fd_); }
  const HidDeviceInfo& Info() const override { return info_; }

  int WriteReport(const uint8_t* report, size_t n, uint32_t waitMs) override {
    if (closed_) return hid::kFailed;
    const int64_t deadline = SteadyMs() + waitMs;
    size_t sent = 0;
    while (sent < n) {
      const ssize_t w = ::send(fd_, report + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) {
        sent += static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        closed_ = true;
        return hid::kFailed;
      }
      const int64_t left = deadline - SteadyMs();
      if (left <= 0) return hid::kTimeout;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left));
    }
    return hid::kOk;
  }

  int ReadReport(uint8_t* buf, size_t room, uint32_t waitMs, size_t* got) override {
    *got = 0;
    const size_t len = info_.inputReportLength;
    const int64_t deadline = SteadyMs() + waitMs;
    while (pending_.size() < len) {
      if (closed_) return hid::kFailed;
      // Looked at once even with no time left: a wait of 0 takes what is there.
      const int64_t left = std::max<int64_t>(0, deadline - SteadyMs());
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno != EINTR) {
        closed_ = true;
        return hid::kFailed;
      }
      if (r == 0 && SteadyMs() >= deadline) {
        IdleOnClock(waitMs);
        return hid::kTimeout;
      }
      if (r <= 0) continue;
      char chunk[8192];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n == 0) {
        closed_ = true;  // the device side went away
        return hid::kFailed;
      }
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        closed_ = true;
        return hid::kFailed;
      }
      pending_.append(chunk, static_cast<size_t>(n));
    }
    const size_t take = std::min(room, len);
    std::memcpy(buf, pending_.data(), take);
    pending_.erase(0, len);
    *got = take;
    return hid::kOk;
  }

 private:
  int fd_;
  HidDeviceInfo info_;
  std::string pending_;
  bool closed_ = false;
};

class SocketHidBackend final : public IHidBackend {
 public:
  explicit SocketHidBackend(std::string dir) : dir_(std::move(dir)) {}

  std::vector<HidDeviceInfo> Enumerate() override {
    std::vector<std::string> paths;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir_, ec), end; !ec && it != end;
         it.increment(ec)) {
      struct stat st;
      const std::string p = it->path().string();
      if (::lstat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) paths.push_back(p);
    }
    std::sort(paths.begin(), paths.end());
    std::vector<HidDeviceInfo> out;
    for (const auto& p : paths) {
      HidDeviceInfo info;
      const int fd = ConnectAndIdentify(p, &info, nullptr);
      if (fd < 0) continue;
      ::close(fd);
      out.push_back(std::move(info));
    }
    return out;
  }

  std::unique_ptr<IHidDevice> Open(const std::string& path) override {
    HidDeviceInfo info;
    std::string rest;
    const int fd = ConnectAndIdentify(path, &info, &rest);
    if (fd < 0) return nullptr;
    return std::make_unique<SocketHidDevice>(fd, std::move(info), std::move(rest));
  }

 private:
  std::string dir_;
};

}  // namespace

std::unique_ptr<IHidBackend> MakeSocketHidBackend(const std::string& dir) {
  return std::make_unique<SocketHidBackend>(dir);
}

}  // namespace zr3
