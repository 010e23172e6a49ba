#pragma once
// Register protocol of the heat calculator: function 3 (read), 16 (write) and
// the combined request 0x48. Cuts a byte range of the device map into
// portions that fit one frame, sends them through the owner's SendQueryTo,
// checks every answer against its request and copies the data back.
//
// The device map keeps register contents little-endian (register r at map
// offset 2r); on the wire they travel high byte first.
#include <cstddef>
#include <cstdint>
#include <string>

#include "links/Link.h"

namespace zr3 {

// What the engine calls on its device: the link owner's log and messages,
// the exchange of the prepared request, and the framing in use.
class IProtocolOwner : public ILinkOwner {
 public:
  // Sends the engine's request (m_Request; none when m_RequestLength is 0)
  // and waits for the checked answer in m_Answer: 1 answer, 0 all attempts
  // failed, -1 abort / error.
  virtual int SendQueryTo(int retries, int timeoutSec) = 0;
  virtual int GetProtocol() = 0;  // framing:: number of the device's link
};

class CProtocolEngine {
 public:
  // Portion limits (registers per request).
  static constexpr uint32_t kReadPortion = 125;
  static constexpr uint32_t kWritePortion = 123;
  static constexpr uint32_t kCombinedReadPortion = 146;
  static constexpr uint32_t kCombinedWritePortion = 142;
  // Sends of one portion when the device keeps answering with a wrong length.
  static constexpr int kWrongLengthSends = 3;

  // Answer analysis results.
  static constexpr int kAnswerError = 0;
  static constexpr int kAnswerAccepted = 1;
  static constexpr int kAnswerNumberMismatch = 2;
  static constexpr int kAnswerWrongLength = 3;

  explicit CProtocolEngine(IProtocolOwner* owner = nullptr) : m_Owner(owner) {}
  CProtocolEngine(const CProtocolEngine&) = delete;
  CProtocolEngine& operator=(const CProtocolEngine&) = delete;

  void SetOwner(IProtocolOwner* owner) { m_Owner = owner; }
  IProtocolOwner* Owner() const { return m_Owner; }

  // Reads the registers covering map bytes [start, start + n) and writes
  // exactly those n bytes (little-endian words) to dest.
  bool ReadRegisters(uint32_t start, uint32_t n, uint8_t* dest, int attempts, int timeoutSec);

  // Writes map bytes [start, start + n) of `image` (the device map base) to
  // the registers holding them. For an odd start the register that also holds
  // byte start - 1 gets that byte from the image.
  bool WriteRegisters(const uint8_t* image, uint32_t start, uint32_t n, int attempts,
                      int timeoutSec);

  // Combined request (variant 1): writes [wStart, wStart + wN) of `writeImage`
  // and reads [rStart, rStart + rN) into rDest, in the same frames.
  bool CombinedRequest(const uint8_t* writeImage, uint32_t wStart, uint32_t wN, uint32_t rStart,
                       uint32_t rN, uint8_t* rDest, int attempts, int timeoutSec);

  // Checks the answer buffer against the request buffer: kAnswer* codes.
  int AnalyzeAnswer();

  // Text of a device exception code.
  static std::string ExceptionText(int code);

  // Fields in their fixed order.
  int m_Variant = 0;  // 0: functions 3 and 16; 1: function 0x48
  IProtocolOwner* m_Owner = nullptr;
  uint8_t m_Answer[kMaxFrame] = {};
  uint16_t m_AnswerLength = 0;
  uint8_t m_Request[kMaxFrame] = {};
  uint16_t m_RequestLength = 0;  // 0: SendQueryTo only listens
  uint16_t m_RequestNumber = 0;  // next combined request; rolls over

 private:
  struct Range {
    uint32_t odd = 0;
    uint32_t firstRegister = 0;
    uint32_t count = 0;
  };
  static Range RegisterRange(uint32_t start, uint32_t n);
  bool RangeFits(const Range& r);

  void BuildRead(uint32_t firstRegister, uint32_t count);
  void BuildWrite(uint32_t firstRegister, uint32_t count, const uint8_t* src, uint32_t bytes);
  void BuildCombined(uint32_t readFirst, uint32_t readCount, uint32_t writeFirst,
                     uint32_t writeCount, const uint8_t* src, uint32_t bytes);
  void FinishFrame(uint16_t length);
  // Sends the built request up to three times while the answer length is
  // wrong. False on link failure or a rejected answer.
  bool Exchange(int attempts, int timeoutSec);
  // Copies the answer words at answerOffset (big-endian), belonging to
  // registers firstRegister.., into dest where they fall inside [start, start+n).
  void CopyAnswer(size_t answerOffset, uint32_t firstRegister, uint32_t count, uint32_t start,
                  uint32_t n, uint8_t* dest) const;

  void Log(const std::string& text);
  void Report(LinkError code, const std::string& text);  // logs it and hands it to the owner
};

}  // namespace zr3
