/*
 * Presents the stand simulator as a serial device that the registry can open by path. The port
 * object, the registered opener and the open device meet in one Shared block, whose mutex covers
 * the stand pointer, the line settings and the bytes waiting to be read. Write runs the stand at
 * once and stores its reply; Read later drains it. Clearing the stand pointer is how the port's
 * destructor tells a device that is still open that the stand is gone.
 */
#include "sim/InProcessSerial.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include "app/Clock.h"
#include "links/SerialBackend.h"

namespace zr3::sim {

struct InProcessStandPort::Shared {
  std::mutex mutex;
  StandSimulator* stand = nullptr;  // null once the port object is gone
  bool open = false;
  int baud = 0, byteSize = 0, stopBits = 0, parity = 0;
  std::deque<uint8_t> output;  // stand -> workstation

  // The stand understands only its own line settings.
  bool LineMatches() const { return baud == kStandBaud && byteSize == 8 && parity == 0; }
};

namespace {

class StandDevice final : public ISerialDevice {
 public:
  explicit StandDevice(std::shared_ptr<InProcessStandPort::Shared> shared)
      : shared_(std::move(shared)) {}
  ~StandDevice() override {
    std::lock_guard lock(shared_->mutex);
    shared_->open = false;
    shared_->output.clear();
  }

  // Any settings are accepted; whether they suit the stand is decided at each Write. Results here
  // are errno values, 0 for success.
  int SetLine(int baud, int byteSize, int stopBits, int parity) override {
    std::lock_guard lock(shared_->mutex);
    if (Gone()) return EIO;
    shared_->baud = baud;
    shared_->byteSize = byteSize;
    shared_->stopBits = stopBits;
    shared_->parity = parity;
    return 0;
  }

  int Purge(unsigned flags) override {
    std::lock_guard lock(shared_->mutex);
    if (Gone()) return EIO;
    // Only the receive flags matter: Write hands its bytes over at once, so no unsent data exists
    // to clear.
    if (flags & (serial::kPurgeRxAbort | serial::kPurgeRxClear)) shared_->output.clear();
    return 0;
  }

  int Escape(int) override {
    std::lock_guard lock(shared_->mutex);
    return Gone() ? EIO : 0;
  }

  int Write(const uint8_t* data, size_t n, size_t* written) override {
    *written = 0;
    std::lock_guard lock(shared_->mutex);
    if (Gone()) return EIO;
    *written = n;
    // All bytes are already reported as written, so a wrong line setting shows up only as a
    // missing reply.
    if (!shared_->LineMatches()) return 0;  // noise to the stand
    std::vector<uint8_t> reply;
    shared_->stand->Receive(data, n, &reply);
    shared_->output.insert(shared_->output.end(), reply.begin(), reply.end());
    return 0;
  }

  int Read(uint8_t* buf, size_t room, uint32_t waitMs, size_t* got) override {
    *got = 0;
    {
      std::lock_guard lock(shared_->mutex);
      // What the stand sent before it went away is still in the line.
      if (shared_->output.empty() && Gone()) return EIO;
      // What does not fit stays queued for the next Read.
      while (*got < room && !shared_->output.empty()) {
        buf[(*got)++] = shared_->output.front();
        shared_->output.pop_front();
      }
    }
    // The lock is released before sleeping, so the other calls are not held up. The queue is not
    // looked at again afterwards; bytes that arrive meanwhile go to the next Read.
    if (*got == 0 && waitMs > 0) Clock().SleepMs(waitMs);
    return 0;
  }

 private:
  // The caller must hold the mutex, because the port's destructor changes the pointer.
  bool Gone() const { return !shared_->stand || shared_->stand->Vanished(); }
  std::shared_ptr<InProcessStandPort::Shared> shared_;
};

}  // namespace

InProcessStandPort::InProcessStandPort(const std::string& path, StandSimulator* stand)
    : path_(path), shared_(std::make_shared<Shared>()) {
  shared_->stand = stand;
  // A weak pointer keeps the registered opener from holding the block alive after the port and its
  // device are gone.
  std::weak_ptr<Shared> weak = shared_;
  RegisterSerialDevice(path_, [weak]() -> std::unique_ptr<ISerialDevice> {
    auto shared = weak.lock();
    if (!shared) return nullptr;
    std::lock_guard lock(shared->mutex);
    // Ports are not shared; a stand that went away cannot be opened again.
    if (shared->open || !shared->stand || shared->stand->Vanished()) return nullptr;
    shared->open = true;
    // Zeroed settings never match the stand, so each new user must call SetLine before it answers.
    shared->baud = shared->byteSize = shared->stopBits = shared->parity = 0;
    shared->output.clear();
    return std::make_unique<StandDevice>(shared);
  });
}

InProcessStandPort::~InProcessStandPort() {
  UnregisterSerialDevice(path_);
  // Taking the lock waits for a running Write to leave the stand before the pointer is cleared.
  std::lock_guard lock(shared_->mutex);
  shared_->stand = nullptr;
}

bool InProcessStandPort::IsOpen() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->open;
}

int InProcessStandPort::Baud() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->baud;
}

}  // namespace zr3::sim
