#pragma once
// A pseudo-terminal pair for a simulator served as a serial port: the
// workstation opens a stable path, a symlink to the slave, and the simulator
// reads and writes the master. A wake pipe lets Stop() end the serving
// thread's poll.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace zr3::sim {

// Closes fd when open and marks it closed.
void CloseFd(int& fd);

struct LinkedPty {
  int master = -1;     // non-blocking
  int slaveHold = -1;  // held open so the line stays up between the host's opens
  int wake[2] = {-1, -1};
  std::string slaveName;  // /dev/pts/N
  std::string linkPath;   // the symlink to it; empty when none is ours

  // Opens the pair (raw mode), the wake pipe, and links `path` to the slave
  // (an existing symlink is replaced, any other file refused). False with the
  // reason in *error, everything closed again.
  bool Open(const std::string& path, std::string* error);
  // Ends the serving thread's wait on wake[0].
  void Wake();
  // Removes the link when it is still ours and closes everything.
  void Close();
  // Writes all of data to the master. False when the host takes nothing for
  // a second or Wake() is called: the rest is dropped.
  bool WriteAll(const uint8_t* data, size_t n);
};

// A linked pty and the thread that serves it.
class ServedPty {
 public:
  ServedPty() = default;
  ~ServedPty() { Stop(); }
  ServedPty(const ServedPty&) = delete;
  ServedPty& operator=(const ServedPty&) = delete;

  // Opens the pair linked at `linkPath` and runs `serve` on a thread of its
  // own. False with the reason in *error (also when already serving).
  bool Start(const std::string& linkPath, std::string* error, std::function<void()> serve);
  // Wakes the serving thread, joins it and closes everything. Harmless twice.
  void Stop();

  LinkedPty pty;
  // True from Start until the serving thread ends or Stop.
  std::atomic<bool> running{false};

 private:
  std::thread thread_;
};

}  // namespace zr3::sim
