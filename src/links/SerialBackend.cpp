#include "links/SerialBackend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "app/ProfileStore.h"
#include "links/CustomBaud.h"
#include "links/DeviceIo.h"
#include "links/TcpSerialBackend.h"

namespace zr3 {
namespace {

// Function-local statics are built on first use, so a registration made during static
// initialization elsewhere finds the mutex and the map ready.
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, SerialDeviceFactory>& Registry() {
  static std::map<std::string, SerialDeviceFactory> r;
  return r;
}

// Guards both the resolver and the ports lookup, so that ResolveSerialPortPath copies the two in
// one step.
std::mutex& ResolverMutex() {
  static std::mutex m;
  return m;
}
SerialPathResolver& Resolver() {
  static SerialPathResolver r;
  return r;
}
std::function<std::string(const std::string&)>& PortsLookup() {
  static std::function<std::string(const std::string&)> f;
  return f;
}

// False leaves *out unset and sends SetLine down its custom-speed path: 9600 gives B9600, while
// 31250 is not in the table.
bool BaudToSpeed(int baud, speed_t* out) {
  static const struct {
    int baud;
    speed_t speed;
  } kTable[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},
                {150, B150},       {200, B200},       {300, B300},       {600, B600},
                {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
                {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
  for (const auto& e : kTable) {
    if (e.baud == baud) {
      *out = e.speed;
      return true;
    }
  }
  return false;
}

class TermiosDevice final : public ISerialDevice {
 public:
  explicit TermiosDevice(int fd) : fd_(fd) {}
  ~TermiosDevice() override {
    if (fd_ >= 0) {
      // The exclusive flag outlives us on a pty whose slave stays open elsewhere.
      if (isatty(fd_)) ioctl(fd_, TIOCNXCL);
      // A flock belongs to the open file description, so a duplicate held by a forked child would
      // keep it alive past close; unlocking frees the port at once.
      flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }

  // Edits a copy of the current settings and applies it at the end, so an unsupported argument
  // returns EINVAL with the port unchanged.
  int SetLine(int baud, int byteSize, int stopBits, int parity) override {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return errno;
    speed_t speed;
    // A speed without its own constant is set through termios2 below.
    const bool custom = !BaudToSpeed(baud, &speed);
    if (custom && (baud <= 0 || baud > 4000000)) return EINVAL;
    // A valid placeholder for the cfset calls; SetCustomBaud replaces it after tcsetattr.
    if (custom) speed = B38400;
    tcflag_t cs;
    switch (byteSize) {
      case 5: cs = CS5; break;
      case 6: cs = CS6; break;
      case 7: cs = CS7; break;
      case 8: cs = CS8; break;
      default: return EINVAL;
    }
    cfmakeraw(&t);
    // The size bits must be cleared before the new ones go in: cfmakeraw leaves CS8 set, and CS7
    // ORed into CS8 is still CS8. Stop bits and flow control would otherwise carry over from the
    // previous user.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    t.c_cflag |= cs | CLOCAL | CREAD;
    // CMSPAR makes the parity bit constant, and PARODD then selects mark instead of space.
    switch (parity) {
      case 0: break;
      case 1: t.c_cflag |= PARENB | PARODD; break;
      case 2: t.c_cflag |= PARENB; break;
      case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
      case 4: t.c_cflag |= PARENB | CMSPAR; break;
      default: return EINVAL;
    }
    switch (stopBits) {
      case 0: break;
      case 1:  // one and a half has no termios equivalent: two is the nearest
      case 2: t.c_cflag |= CSTOPB; break;
      default: return EINVAL;
    }
    // cfmakeraw does not clear IXOFF and IXANY. With software flow control off, bytes 0x11 and
    // 0x13 pass as ordinary data.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both at zero a read returns at once with what is there; the waiting is done in Read
    // before it.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return errno;
    // Has to follow tcsetattr, which would put the placeholder speed back.
    return custom ? SetCustomBaud(fd_, baud) : 0;
  }

  // Abort and clear count the same here, as both come down to discarding a queue. Flags 0x0A
  // (receive abort and clear) give TCIFLUSH, 0x0C (both clears) gives TCIOFLUSH.
  int Purge(unsigned flags) override {
    const bool rx = flags & (serial::kPurgeRxClear | serial::kPurgeRxAbort);
    const bool tx = flags & (serial::kPurgeTxClear | serial::kPurgeTxAbort);
    if (!rx && !tx) return 0;
    const int what = rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH;
    if (tcflush(fd_, what) != 0) return errno;
    return 0;
  }

  int Escape(int function) override {
    int bits = 0;
    unsigned long request = 0;
    switch (function) {
      case serial::kSetDtr:
        bits = TIOCM_DTR;
        request = TIOCMBIS;
        break;
      case serial::kClrDtr:
        bits = TIOCM_DTR;
        request = TIOCMBIC;
        break;
      case serial::kSetRts:
        bits = TIOCM_RTS;
        request = TIOCMBIS;
        break;
      case serial::kClrRts:
        bits = TIOCM_RTS;
        request = TIOCMBIC;
        break;
      case serial::kSetXoff: return tcflow(fd_, TCOOFF) == 0 ? 0 : errno;
      case serial::kSetXon: return tcflow(fd_, TCOON) == 0 ? 0 : errno;
      default: return EINVAL;
    }
    if (ioctl(fd_, request, &bits) != 0) {
      // Pseudo-terminals have no modem lines; there is nothing to raise.
      if (errno == ENOTTY || errno == EINVAL) return 0;
      return errno;
    }
    return 0;
  }

  int Write(const uint8_t* data, size_t n, size_t* written) override {
    return WriteAllBounded(fd_, data, n, written, &::write);
  }

  int Read(uint8_t* buf, size_t room, uint32_t waitMs, size_t* got) override {
    *got = 0;
    if (room == 0) return 0;
    bool ready = false;
    short revents = 0;
    // A timeout leaves here with 0 and *got at 0, so callers must look at *got to tell silence
    // from data.
    if (const int e = WaitForInput(fd_, waitMs, &ready, &revents); e != 0 || !ready) return e;
    const ssize_t n = ::read(fd_, buf, room);
    if (n < 0) {
      // The input may be gone again or a signal may have come in; both count as nothing received.
      if (errno == EAGAIN || errno == EINTR) return 0;
      return errno;
    }
    // Zero bytes alone is normal with VMIN at 0. Together with a hangup it means the other side
    // has gone, and without this error the caller would keep polling a dead line.
    if (n == 0 && (revents & POLLHUP)) return EIO;
    *got = static_cast<size_t>(n);
    return 0;
  }

 private:
  int fd_;
};

}  // namespace

void RegisterSerialDevice(const std::string& path, SerialDeviceFactory factory) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  // A second registration of the same path replaces the first.
  Registry()[path] = std::move(factory);
}

void UnregisterSerialDevice(const std::string& path) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().erase(path);
}

namespace {

// An open descriptor that closes itself on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // Closes its own descriptor before taking the other's; the self check keeps it from closing the
  // one it is about to keep.
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.Release();
    }
    return *this;
  }
  int Get() const { return fd_; }
  // Hands ownership to the caller; the -1 left behind makes the destructor do nothing.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Opens the path for our use alone, without touching its settings: EBUSY when
// another user holds the port (its lock, or the exclusive mode it set; the
// exclusive mode keeps out other users, but not root, so it is looked at
// too). With `keep`, the lock is kept and the exclusive mode set.
int OpenUnshared(const std::string& path, bool keep, Descriptor* out) {
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
  // becoming the controlling terminal.
  Descriptor fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) return errno;
  // The lock also conflicts between two opens inside this process, so a second open of the same
  // port gets EBUSY too.
  if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
  if (isatty(fd.Get())) {
    int exclusive = 0;
    if (ioctl(fd.Get(), TIOCGEXCL, &exclusive) == 0 && exclusive) return EBUSY;
    if (keep) ioctl(fd.Get(), TIOCEXCL);
  }
  if (!keep) flock(fd.Get(), LOCK_UN);
  *out = Descriptor(fd.Release());
  return 0;
}

}  // namespace

std::unique_ptr<ISerialDevice> OpenTermiosDevice(const std::string& path, int* error) {
  int dummy;
  int& err = error ? *error : dummy;
  Descriptor fd(-1);
  err = OpenUnshared(path, true, &fd);
  if (err != 0) return nullptr;
  if (isatty(fd.Get())) {
    termios t{};
    // Raw mode from the start keeps the terminal driver from echoing or line-editing input that
    // arrives before SetLine; the speed stays as found.
    if (tcgetattr(fd.Get(), &t) == 0) {
      cfmakeraw(&t);
      t.c_cflag |= CLOCAL | CREAD;
      t.c_cc[VMIN] = 0;
      t.c_cc[VTIME] = 0;
      tcsetattr(fd.Get(), TCSANOW, &t);
    }
  }
  return std::make_unique<TermiosDevice>(fd.Release());
}

bool ProbeSerialDevice(const std::string& path) {
  SerialDeviceFactory factory;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(path);
    if (it != Registry().end()) factory = it->second;
  }
  // The device made here is a temporary, destroyed before the function returns.
  if (factory) return factory() != nullptr;
  Descriptor fd(-1);
  return OpenUnshared(path, false, &fd) == 0;
}

std::unique_ptr<ISerialDevice> OpenSerialDevice(const std::string& path, int* error) {
  SerialDeviceFactory factory;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(path);
    if (it != Registry().end()) factory = it->second;
  }
  if (factory) {
    auto dev = factory();
    // A factory gives no reason for a nullptr, so it is reported as a port in use.
    if (error) *error = dev ? 0 : EBUSY;
    return dev;
  }
  std::string host;
  uint16_t port = 0;
  if (ParseTcpSerialPath(path, &host, &port)) return OpenTcpSerialDevice(host, port, error);
  return OpenTermiosDevice(path, error);
}

void SetSerialPathResolver(SerialPathResolver resolver) {
  std::lock_guard<std::mutex> lock(ResolverMutex());
  Resolver() = std::move(resolver);
}

void SetSerialPortsLookup(std::function<std::string(const std::string& key)> lookup) {
  std::lock_guard<std::mutex> lock(ResolverMutex());
  PortsLookup() = std::move(lookup);
}

// COM numbers start at 1 and ttyS numbers at 0: port 3 is /dev/ttyS2.
std::string DefaultSerialPortPath(int n) { return "/dev/ttyS" + std::to_string(n - 1); }

std::string ResolveSerialPortPath(int n) {
  SerialPathResolver resolver;
  std::function<std::string(const std::string&)> lookup;
  {
    std::lock_guard<std::mutex> lock(ResolverMutex());
    resolver = Resolver();
    lookup = PortsLookup();
  }
  // An installed resolver has the last word: its answer is returned even when empty, with no
  // fallback to the settings.
  if (resolver) return resolver(n);
  const std::string key = "COM" + std::to_string(n);
  const std::string p = lookup ? lookup(key) : AppProfile().GetString("Settings\\Ports", key);
  if (!p.empty()) return p;
  return DefaultSerialPortPath(n);
}

}  // namespace zr3
