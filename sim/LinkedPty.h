#pragma once
// A pseudo-terminal pair for a simulator served as a serial port: the
// workstation opens a stable path, a symlink to the slave, and the simulator
// reads and writes the master. A wake pipe lets Stop() end the serving
// thread's poll.
#include <string>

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
};

}  // namespace zr3::sim
