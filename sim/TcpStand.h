#pragma once
// Serves the simulated stand over TCP in real time, as a serial-device server
// in raw mode would: the workstation maps a COM port to tcp:HOST:PORT and the
// bytes of the line travel as they are. One connection at a time; a second
// one is closed at once (the port is busy). When the stand vanishes the
// server delivers its last answer, hangs up and stops listening.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "sim/StandSimulator.h"

namespace zr3::sim {

class TcpStandServer {
 public:
  // `stand` must outlive the server.
  explicit TcpStandServer(StandSimulator* stand);
  ~TcpStandServer();
  TcpStandServer(const TcpStandServer&) = delete;
  TcpStandServer& operator=(const TcpStandServer&) = delete;

  // Listens on address:port (IPv4 dotted address; port 0 takes any free one)
  // and starts serving. False with the reason in *error, for example when
  // the port is taken.
  bool Start(const std::string& address, uint16_t port, std::string* error);
  // Stops serving and closes everything. Harmless twice.
  void Stop();

  bool Running() const { return running_.load(); }
  // The port listened on (the chosen one when 0 was asked for).
  uint16_t Port() const { return port_; }
  const std::string& Address() const { return address_; }

 private:
  void Serve();
  bool WriteAll(int fd, const uint8_t* data, size_t n);
  void HangUp(int fd);
  void CloseAll();

  StandSimulator* stand_;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::string address_;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

// "[ADDR:]PORT" of --stand-tcp; the address defaults to 127.0.0.1.
bool ParseStandTcp(const std::string& text, std::string* address, uint16_t* port);

}  // namespace zr3::sim
