#pragma once
// What CCommPortClass sits on: an open serial device. The port class keeps all
// the timing (read-interval gap, total constant, retries) itself; a device only
// applies line settings, writes, and hands over what has arrived. Real ports
// are termios devices; an in-process simulator can stand in for any device path
// through the registry below (checked before termios).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zr3 {

namespace serial {
// Purge flags and escape functions with the values the port class uses.
constexpr unsigned kPurgeTxAbort = 0x01;
constexpr unsigned kPurgeRxAbort = 0x02;
constexpr unsigned kPurgeTxClear = 0x04;
constexpr unsigned kPurgeRxClear = 0x08;
constexpr int kSetXoff = 1;
constexpr int kSetXon = 2;
constexpr int kSetRts = 3;
constexpr int kClrRts = 4;
constexpr int kSetDtr = 5;
constexpr int kClrDtr = 6;
}  // namespace serial

class ISerialDevice {
 public:
  virtual ~ISerialDevice() = default;
  // Line settings as CCommPortClass::SetLine takes them (stop bits 0 one, 1 one
  // and a half, 2 two; parity 0 none, 1 odd, 2 even, 3 mark, 4 space).
  // Returns 0 or an errno value.
  virtual int SetLine(int baud, int byteSize, int stopBits, int parity) = 0;
  // serial::kPurge* flags. 0 or errno.
  virtual int Purge(unsigned flags) = 0;
  // serial::kSet* / kClr* functions. 0 or errno.
  virtual int Escape(int function) = 0;
  // Clears pending line errors.
  virtual void ClearErrors() {}
  // Writes the bytes; *written gets how many went out. 0 or errno.
  virtual int Write(const uint8_t* data, size_t n, size_t* written) = 0;
  // Waits at most `waitMs` for input and puts what has arrived (up to `room`
  // bytes) into `buf`; *got is 0 when nothing came. An in-process device with
  // nothing to deliver sleeps `waitMs` on zr3::Clock() so that virtual time
  // moves on. 0 or errno.
  virtual int Read(uint8_t* buf, size_t room, uint32_t waitMs, size_t* got) = 0;
};

// Makes an open in-process device for a registered path, or nullptr when it
// cannot be opened now (for example already open: ports are not shared).
using SerialDeviceFactory = std::function<std::unique_ptr<ISerialDevice>()>;

// Process-wide registry "device path -> in-process device". Thread-safe.
void RegisterSerialDevice(const std::string& path, SerialDeviceFactory factory);
void UnregisterSerialDevice(const std::string& path);

// Opens a device path: a registered in-process device first, then a serial
// device server for "tcp:HOST:PORT" (TcpSerialBackend.h), else a termios
// device (exclusive, non-blocking open, raw mode). nullptr on failure with an
// errno value in *error (when given).
std::unique_ptr<ISerialDevice> OpenSerialDevice(const std::string& path, int* error = nullptr);
// A termios device is opened for this program alone: an advisory lock and
// the exclusive mode are taken, and a port another program holds (its lock
// or its exclusive mode) gives EBUSY before anything of it is changed.
std::unique_ptr<ISerialDevice> OpenTermiosDevice(const std::string& path, int* error = nullptr);
// Whether the path can be opened now: opened and closed again, its settings
// untouched (a registered device is made and dropped).
bool ProbeSerialDevice(const std::string& path);

// Port number n -> device path. By default the value of key "COM<n>" in section
// "Settings\Ports" of settings.ini (the process-wide profile store, or the
// lookup installed below), else "/dev/ttyS<n-1>".
using SerialPathResolver = std::function<std::string(int n)>;
// Replaces the resolver for the process; an empty function restores the default.
void SetSerialPathResolver(SerialPathResolver resolver);
// Replaces the profile-store lookup of "Settings\Ports" / "COM<n>" used by the
// default resolver; it returns an empty text when the key is missing. An empty
// function restores the profile store.
void SetSerialPortsLookup(std::function<std::string(const std::string& key)> lookup);
std::string ResolveSerialPortPath(int n);
std::string DefaultSerialPortPath(int n);

}  // namespace zr3
