#pragma once
// Serves one simulated calculator as a HID device on a Unix-domain stream
// socket (the simulated-HID socket protocol, version 1): every connection
// first gets the identification line; after it, 64-byte reports travel both
// ways without framing. Enumeration probes connect, read the line and close;
// the first connection that sends a report owns the device until it closes,
// and a second one that sends reports meanwhile is shut out.
//
// Runs on its own thread in real time (zr3::Clock() must be the real clock
// while answers are delayed).
#include <atomic>
#include <string>
#include <thread>

#include "sim/CalculatorHid.h"

namespace zr3::sim {

class HidSocketServer {
 public:
  // `calc` must outlive the server. The socket file is created at
  // `socketPath` (normally a file in the directory named by ZR3_HID_SIM_DIR).
  HidSocketServer(Calculator& calc, std::string socketPath);
  ~HidSocketServer();
  HidSocketServer(const HidSocketServer&) = delete;
  HidSocketServer& operator=(const HidSocketServer&) = delete;

  // Creates the socket and starts serving. False with a reason when the path
  // is too long, taken by something that is not a socket, or cannot be bound.
  bool Start(std::string* error);
  // Stops serving, closes every connection and removes the socket file.
  void Stop();

  const std::string& Path() const { return path_; }
  bool Running() const { return running_.load(); }
  // The device dropped off the bus (disappear scenario): socket file removed.
  bool Gone() const { return gone_.load(); }
  CalculatorHid& Port() { return port_; }

 private:
  void Run();

  CalculatorHid port_;
  std::string path_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> gone_{false};
};

}  // namespace zr3::sim
