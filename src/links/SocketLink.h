#pragma once
// Link kind 3: a network socket, TCP client or UDP, on POSIX sockets. Same
// open / write / read / close contract as the serial port; every failure is
// reported through the owner.
#include <cstdint>
#include <string>

#include "links/Link.h"

namespace zr3 {

class SocketLink final : public ILink {
 public:
  // Datagrams of the stuffed and ASCII framings over UDP: what fits one
  // Ethernet frame.
  static constexpr uint16_t kDatagramMax = 1472;
  // A send that cannot get rid of its bytes in this time gives up.
  static constexpr uint32_t kSendLimitMs = 3000;
  // A TCP connection that is not set up in this time counts as refused.
  static constexpr uint32_t kConnectLimitMs = 3000;
  // The receive waits in steps of this length.
  static constexpr uint32_t kReceiveStepMs = 5;

  // Both must outlive the link: the port, host, stream flag and framing
  // protocol are read from `settings` at Connect and at every send.
  SocketLink(LinkSettings& settings, ILinkOwner& owner);
  ~SocketLink() override;
  SocketLink(const SocketLink&) = delete;
  SocketLink& operator=(const SocketLink&) = delete;

  const char* KindName() const override { return "сетевой сокет"; }
  bool Connect(int* detail) override;
  bool Disconnect() override;
  bool Write(const uint8_t* data, uint16_t n) override;
  int ReadSome(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs) override;
  int DropPending(uint8_t* kept, size_t room, size_t* dropped) override;

  // The socket layer itself. Codes: 0 success, 1 timeout, 3 aborted, 4 failure.
  int Open(uint16_t port, const std::string& host, int stream);
  void Close();
  int Send(const uint8_t* data, uint16_t n);
  // Puts what one receive brings at `buffer` and adds its count to *length.
  int Receive(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs);

  bool IsConnected() const { return connected_ != 0; }
  int Descriptor() const { return fd_; }

 private:
  void Fail(const std::string& what, int err);  // report what + error text
  int ConnectStream(const std::string& host, uint16_t port);

  LinkSettings& settings_;
  ILinkOwner& owner_;
  int stream_ = 0;
  int fd_ = -1;
  std::string host_;
  int connected_ = 0;
  uint16_t port_ = 0;
  int lastError_ = 0;
};

}  // namespace zr3
