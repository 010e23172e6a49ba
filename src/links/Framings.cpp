// The framings of the transmit channel and their table.
#include <cstring>
#include <initializer_list>

#include "links/Checksums.h"
#include "links/Framing.h"
#include "links/Link.h"
#include "links/ProtocolCodes.h"

namespace zr3 {
namespace {

std::string SendError(const char* number) {
  return std::string("Ошибка выполнения CTransmitChanel::Send(") + number + ")!";
}

char HexDigit(unsigned v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10)); }

// Digit value as the original decoder takes it: letters of either case by
// their high nibble, anything else by its low nibble; nothing is rejected.
uint8_t DigitValue(uint8_t c) {
  const uint8_t hi = c & 0xF0;
  return (hi == 0x40 || hi == 0x60) ? static_cast<uint8_t>((c + 9) & 0x0F)
                                    : static_cast<uint8_t>(c & 0x0F);
}

// Where a marked frame lies in the answer (after the echo of the request):
// from the last `open` byte to the first of the `close` bytes after it, each
// after the one before (CR then LF). False until all of them have arrived.
struct MarkedFrame {
  const uint8_t* bytes = nullptr;  // the answer after the echo
  size_t open = 0, close = 0;      // the opening byte and the last closing one
};
bool FindMarkedFrame(const uint8_t* rx, uint16_t rxLength, const uint8_t* tx, uint16_t txLength,
                     uint8_t open, std::initializer_list<uint8_t> close, MarkedFrame* frame) {
  const uint16_t start = AnswerStart(rx, rxLength, tx, txLength);
  const uint8_t* f = rx + start;
  const size_t len = rxLength - start;
  if (len <= 3) return false;
  // 0: no opening byte yet; 1 + k: opened and k closing bytes seen.
  size_t state = 0;
  for (size_t i = 0; i < len; ++i) {
    const uint8_t c = f[i];
    if (c == open) {
      state = 1;
      frame->open = i;
    } else if (state >= 1 && state <= close.size() && c == close.begin()[state - 1]) {
      ++state;
      frame->close = i;
    }
  }
  frame->bytes = f;
  return state == close.size() + 1;
}

// 0: the caller's bytes with their CRC place; the answer is complete when its
// CRC matches and its length fits the request's function.
class RtuFraming final : public IFraming {
 public:
  explicit RtuFraming(bool x25) : x25_(x25) {}

  bool Prepare(const uint8_t* src, uint16_t n, TxFrame& tx, std::string* error) const override {
    if (n > kMaxFrame) return *error = SendError("1.1"), false;
    if (n < 2) return *error = SendError("1.2"), false;
    std::memcpy(tx.bytes, src, n);
    if (x25_) PutCrcLowFirst(tx.bytes + n - 2, Crc16X25(src, n - 2));
    tx.length = n;
    return true;
  }

  int Check(const uint8_t* rx, uint16_t rxLength, const uint8_t* tx, uint16_t txLength,
            uint8_t* dest, uint16_t* length) const override {
    const uint16_t start = AnswerStart(rx, rxLength, tx, txLength);
    const uint8_t* f = rx + start;
    const size_t len = rxLength - start;
    if (len < 5) return -1;
    const uint16_t crc = x25_ ? Crc16X25(f, len - 2) : Crc16Modbus(f, len - 2);
    if (crc != GetCrcLowFirst(f + len - 2)) return -1;
    const uint8_t fc = tx[1];
    const bool exception = (f[1] & fn::kExceptionBit) != 0;
    const size_t count = (static_cast<size_t>(tx[4]) << 8) | tx[5];
    bool accept = true;
    if (fc == fn::kRead || fc == fn::kReadInput)
      accept = exception || len == 2 * count + 5;
    else if (fc == fn::kWrite)
      accept = exception || len == 8;
    else if (fc == fn::kCombined)
      accept = exception || len == (count == 0 ? 8 : 2 * count + 8);
    if (!accept) return -1;
    std::memcpy(dest, f, len);
    *length = static_cast<uint16_t>(len);
    return rd::kFrame;
  }

  bool Belongs(const uint8_t* answer, uint16_t length, const uint8_t* tx,
               uint16_t txLength) const override {
    return AnswerBelongsToRequest(answer, length, tx, txLength);
  }

 private:
  bool x25_;
};

// 1: ":" hex digits, LRC, CR LF.
class AsciiFraming final : public IFraming {
 public:
  bool Prepare(const uint8_t* src, uint16_t n, TxFrame& tx, std::string* error) const override {
    if (2u * n + 1 > kMaxFrame) return *error = SendError("2.1"), false;
    if (n < 2) return *error = SendError("2.2"), false;
    uint8_t* out = tx.bytes;
    size_t k = 0;
    out[k++] = ':';
    for (size_t i = 0; i + 2 < n; ++i) {
      out[k++] = static_cast<uint8_t>(HexDigit(src[i] >> 4));
      out[k++] = static_cast<uint8_t>(HexDigit(src[i] & 0x0F));
    }
    const uint8_t lrc = Lrc8(src, n - 2);
    out[k++] = static_cast<uint8_t>(HexDigit(lrc >> 4));
    out[k++] = static_cast<uint8_t>(HexDigit(lrc & 0x0F));
    out[k++] = 0x0D;
    out[k++] = 0x0A;
    tx.length = static_cast<uint16_t>(k);
    return true;
  }

  int Check(const uint8_t* rx, uint16_t rxLength, const uint8_t* tx, uint16_t txLength,
            uint8_t* dest, uint16_t* length) const override {
    MarkedFrame m;
    if (!FindMarkedFrame(rx, rxLength, tx, txLength, ':', {0x0D, 0x0A}, &m)) return -1;
    const uint8_t* f = m.bytes;
    const size_t colon = m.open, lf = m.close;
    // Digits between ":" and the CR before the LF; an odd last digit pairs
    // with that CR.
    const size_t digits = lf - 1 > colon ? lf - 1 - (colon + 1) : 0;
    const size_t bytes = (digits + 1) / 2;
    for (size_t k = 0; k < bytes; ++k) {
      const uint8_t hi = DigitValue(f[colon + 1 + 2 * k]);
      const uint8_t lo = DigitValue(f[colon + 2 + 2 * k]);
      dest[k] = static_cast<uint8_t>((hi << 4) | lo);
    }
    *length = static_cast<uint16_t>(bytes);
    if (bytes == 0) return rd::kBad;
    return Lrc8(dest, bytes - 1) == dest[bytes - 1] ? rd::kFrame : rd::kBad;
  }
};

// 2: 0x7E, bytes stuffed with 0x7D, 0x7F; CRC-16/MODBUS inside.
class StuffedFraming final : public IFraming {
 public:
  bool Prepare(const uint8_t* src, uint16_t n, TxFrame& tx, std::string* error) const override {
    if (2u * n + 1 > kMaxFrame) return *error = SendError("3.1"), false;
    if (n < 2) return *error = SendError("3.2"), false;
    uint8_t* out = tx.bytes;
    size_t k = 0;
    out[k++] = 0x7E;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t b = src[i];
      if (b == 0x7E || b == 0x7F || b == 0x7D || b < 0x20) {
        out[k++] = 0x7D;
        out[k++] = static_cast<uint8_t>(b ^ 0x20);
      } else {
        out[k++] = b;
      }
    }
    out[k++] = 0x7F;
    tx.length = static_cast<uint16_t>(k);
    return true;
  }

  int Check(const uint8_t* rx, uint16_t rxLength, const uint8_t* tx, uint16_t txLength,
            uint8_t* dest, uint16_t* length) const override {
    MarkedFrame m;
    if (!FindMarkedFrame(rx, rxLength, tx, txLength, 0x7E, {0x7F}, &m)) return -1;
    const uint8_t* f = m.bytes;
    const size_t open = m.open, close = m.close;
    size_t k = 0;
    for (size_t i = open + 1; i < close; ++i) {
      if (f[i] == 0x7D) {
        if (i + 1 >= close) break;  // a stuffing mark with nothing after it
        dest[k++] = static_cast<uint8_t>(f[++i] ^ 0x20);
      } else {
        dest[k++] = f[i];
      }
    }
    *length = static_cast<uint16_t>(k);
    if (k < 2) return rd::kBad;
    return Crc16Modbus(dest, k - 2) == GetCrcLowFirst(dest + k - 2) ? rd::kFrame : rd::kBad;
  }
};

// 3: bytes as they are; whatever one read brought is the answer.
class RawFraming final : public IFraming {
 public:
  bool Prepare(const uint8_t* src, uint16_t n, TxFrame& tx, std::string* error) const override {
    // Raw blocks have no other rule, but must still fit the buffer.
    if (n > kMaxFrame) return *error = SendError("5.1"), false;
    if (n) std::memcpy(tx.bytes, src, n);
    tx.length = n;
    return true;
  }

  int Check(const uint8_t* rx, uint16_t rxLength, const uint8_t* tx, uint16_t txLength,
            uint8_t* dest, uint16_t* length) const override {
    const uint16_t start = AnswerStart(rx, rxLength, tx, txLength);
    const size_t len = rxLength - start;
    std::memcpy(dest, rx + start, len);
    *length = static_cast<uint16_t>(len);
    return rd::kFrame;
  }
};

// 4: a 6-byte header (transaction number, 0, body length) instead of the CRC.
class TcpHeaderFraming final : public IFraming {
 public:
  bool Prepare(const uint8_t* src, uint16_t n, TxFrame& tx, std::string* error) const override {
    // The header takes 6 bytes and the CRC place is dropped: n - 2 + 6 must fit.
    if (n + 4u > kMaxFrame) return *error = SendError("4.1"), false;
    if (n < 2) return *error = SendError("4.2"), false;
    const uint16_t body = static_cast<uint16_t>(n - 2);
    uint16_t& counter = *tx.transactionCounter;
    tx.bytes[0] = static_cast<uint8_t>(counter >> 8);
    tx.bytes[1] = static_cast<uint8_t>(counter & 0xFF);
    tx.bytes[2] = 0;
    tx.bytes[3] = 0;
    tx.bytes[4] = static_cast<uint8_t>(body >> 8);
    tx.bytes[5] = static_cast<uint8_t>(body & 0xFF);
    ++counter;
    std::memcpy(tx.bytes + 6, src, body);
    tx.length = static_cast<uint16_t>(6 + body);
    return true;
  }

  int Check(const uint8_t* rx, uint16_t rxLength, const uint8_t*, uint16_t, uint8_t* dest,
            uint16_t* length) const override {
    // No echo suppression here: the header is looked for at the start.
    if (rxLength < 6) return -1;
    const size_t body = (static_cast<size_t>(rx[4]) << 8) | rx[5];
    if (rxLength < 6 + body) return -1;
    std::memcpy(dest, rx + 6, body);
    *length = static_cast<uint16_t>(body);
    return rd::kFrame;
  }

  // The request after its header; the transaction number is not compared.
  bool Belongs(const uint8_t* answer, uint16_t length, const uint8_t* tx,
               uint16_t txLength) const override {
    if (txLength < 6) return true;
    return AnswerBelongsToRequest(answer, length, tx + 6, txLength - 6u);
  }
};

}  // namespace

bool AnswerBelongsToRequest(const uint8_t* answer, size_t length, const uint8_t* request,
                            size_t requestLength) {
  if (length < 2 || requestLength < 2) return true;
  // The address byte is not compared: nothing says a calculator answers with
  // the address it was asked at, and a wrong refusal would cost a timeout.
  const uint8_t fc = request[1];
  if ((answer[1] & static_cast<uint8_t>(~fn::kExceptionBit)) != fc) return false;
  // A register write is answered with its first register and count.
  if (fc == fn::kWrite && !(answer[1] & fn::kExceptionBit) && length >= 6 && requestLength >= 6)
    return std::memcmp(answer + 2, request + 2, 4) == 0;
  return true;
}

uint16_t AnswerStart(const uint8_t* rx, uint16_t rxLength, const uint8_t* tx, uint16_t txLength) {
  if (txLength > 0 && rxLength >= txLength && std::memcmp(rx, tx, txLength) == 0) return txLength;
  return 0;
}

const IFraming* FindFraming(int protocol) {
  static const RtuFraming kRtuModbus(false);
  static const AsciiFraming kAsciiFraming;
  static const StuffedFraming kStuffedFraming;
  static const RawFraming kRawFraming;
  static const TcpHeaderFraming kTcpHeaderFraming;
  static const RtuFraming kRtuX25Framing(true);
  static const struct {
    int protocol;
    const IFraming* framing;
  } kTable[] = {
      {framing::kRtu, &kRtuModbus},
      {framing::kAscii, &kAsciiFraming},
      {framing::kStuffed, &kStuffedFraming},
      {framing::kRaw, &kRawFraming},
      {framing::kTcpHeader, &kTcpHeaderFraming},
      {framing::kRtuX25, &kRtuX25Framing},
  };
  for (const auto& row : kTable)
    if (row.protocol == protocol) return row.framing;
  return nullptr;
}

}  // namespace zr3
