#pragma once
// A serial port reached over the network: a serial-device server that speaks
// raw TCP (the bytes of the line, nothing else). "Settings\Ports" names it as
// COM<n>=tcp:HOST:PORT; the port class keeps all its timing and messages, the
// line settings are the server's own.
#include <cstdint>
#include <memory>
#include <string>

#include "links/SerialBackend.h"

namespace zr3 {

inline constexpr const char* kTcpSerialPrefix = "tcp:";

// "tcp:HOST:PORT" (HOST may be "[v6 address]") -> host and port. False for
// any other path, or a port that is not 1..65535.
bool ParseTcpSerialPath(const std::string& path, std::string* host, uint16_t* port);

// Connects to the server (bounded wait). nullptr with an errno value in
// *error on failure.
std::unique_ptr<ISerialDevice> OpenTcpSerialDevice(const std::string& host, uint16_t port,
                                                   int* error = nullptr);

// A connection that is not set up in this time counts as failed.
inline constexpr int kTcpSerialConnectMs = 2000;

}  // namespace zr3
