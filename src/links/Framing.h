#pragma once
// Framings of a transmit channel: how the caller's bytes go out on the link,
// and when the bytes received so far make a complete answer. One class per
// framing, found through the table in Framings.cpp by LinkSettings::m_Protocol.
#include <cstdint>
#include <string>

namespace zr3 {

// Framing protocols (LinkSettings::m_Protocol).
namespace framing {
constexpr int kRtu = 0;        // caller's bytes; CRC-16/MODBUS checked on answers
constexpr int kAscii = 1;      // ":" hex LRC CR LF
constexpr int kStuffed = 2;    // 0x7E stuffed 0x7F
constexpr int kRaw = 3;        // bytes as they are
constexpr int kTcpHeader = 4;  // 6-byte header
constexpr int kRtuX25 = 5;     // as 0 with CRC-16/X-25
}  // namespace framing

// The transmitted frame a framing builds, and what the completeness rule
// looks at of it (function code, register count, echo).
struct TxFrame {
  uint8_t* bytes;  // kMaxFrame bytes, zeroed by the channel
  uint16_t length = 0;
  uint16_t* transactionCounter;  // kTcpHeader: number of the next request
};

class IFraming {
 public:
  virtual ~IFraming() = default;
  // Frames src[0, n) into tx. On a refusal returns false with the text the
  // channel reports in *error.
  virtual bool Prepare(const uint8_t* src, uint16_t n, TxFrame& tx, std::string* error) const = 0;
  // Completeness rule on rx[0, rxLength) for the request in tx: -1 = wait for
  // more, otherwise an rd:: code with the answer in dest (which has room for
  // every received byte) and its length in *length.
  virtual int Check(const uint8_t* rx, uint16_t rxLength, const uint8_t* tx, uint16_t txLength,
                    uint8_t* dest, uint16_t* length) const = 0;
  // Whether a complete answer (as Check put it in dest) can be the answer to the
  // request in tx. False only where the register protocol tells for certain: another
  // address, another function, or a register write echoing other registers. Such an
  // answer is a late one to an earlier request; the channel reads on past it.
  virtual bool Belongs(const uint8_t* answer, uint16_t length, const uint8_t* tx,
                       uint16_t txLength) const {
    (void)answer, (void)length, (void)tx, (void)txLength;
    return true;
  }
};

// The register protocol's rule for Belongs, on an answer and a request that both
// start with the address and the function code.
bool AnswerBelongsToRequest(const uint8_t* answer, size_t length, const uint8_t* request,
                            size_t requestLength);

// The framing of a protocol number; nullptr for an unknown one.
const IFraming* FindFraming(int protocol);

// Where the answer starts in rx: after the echo of our own transmission when
// the received bytes begin with it, else at 0.
uint16_t AnswerStart(const uint8_t* rx, uint16_t rxLength, const uint8_t* tx, uint16_t txLength);

}  // namespace zr3
