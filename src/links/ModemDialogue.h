#pragma once
// The AT dialogue with a modem on a serial port: finding it across the speed
// list, initialising it by its type, dialling, back to command mode and
// hanging up. Every step is logged through the owner; failures are also shown
// (caption "Информация", warning icon).
#include <cstdint>
#include <string>
#include <vector>

#include "links/Link.h"

namespace zr3 {

class CCommPortClass;

namespace modem {
// Modem types.
constexpr int kGsm = 0;
constexpr int kWired = 1;
constexpr int kUserDefined = 2;
// Results of an answer wait.
constexpr int kAnswered = 0;  // the expected (or alternative) answer
constexpr int kNoAnswer = 1;  // nothing complete within the timeout
constexpr int kAborted = 3;
constexpr int kOtherAnswer = 4;
constexpr int kModemError = 5;  // the modem said ERROR
// Dial results; the channel's Connect detail is one more.
constexpr int kDialBusy = 1;
constexpr int kDialNoDialTone = 2;
constexpr int kDialNoCarrier = 3;
constexpr int kDialOther = 4;
// Answers.
inline constexpr const char* kOk = "\r\nOK\r\n";
inline constexpr const char* kOkNumeric = "0\r";
}  // namespace modem

struct ModemStep {
  enum Kind { kFindModem = 0, kSetSpeed = 1, kCommand = 2 };
  int kind = kCommand;
  std::string command;  // with its final CR
  std::string expected;
  std::string alternative;  // empty: none
  uint32_t timeoutMs = 0;
  int tries = 1;
  int speed = 0;
};

class ModemDialogue {
 public:
  // All three must outlive the dialogue; the port is open when it runs.
  ModemDialogue(LinkSettings& settings, ILinkOwner& owner, CCommPortClass& port);

  // Speeds tried after the current one, in this order.
  static const std::vector<int>& SpeedList();

  // 0 success, else an error code.
  int Initialise();
  // 0 success, else an error code; *dialResult (may be null) gets the
  // modem::kDial* code of an unexpected answer.
  int Dial(int* dialResult);
  void ToCommandMode();
  void HangUp();

  int FindModem();
  int RunSteps(const std::vector<ModemStep>& steps);
  int SendCommand(const std::string& text, uint32_t pauseMs);
  // modem::kAnswered ... kModemError.
  int WaitAnswer(const std::string& command, const std::string& expected,
                 const std::string& alternative, uint32_t timeoutMs, std::string* answer,
                 int* dialResult);
  int SendAndWait(const std::string& logText, uint32_t timeoutMs, const std::string& command,
                  const std::string& expected, const std::string& alternative, uint32_t pauseMs,
                  int* dialResult);
  // Reads until the answer after the command's echo is complete, and judges it.
  int ReadAnswer(const std::string& command, const std::string& expected,
                 const std::string& alternative, uint32_t timeoutMs, std::string* answer);

 private:
  LinkSettings& settings_;
  ILinkOwner& owner_;
  CCommPortClass& port_;
};

// The text without its CR and LF characters.
std::string WithoutLineEnds(const std::string& text);

}  // namespace zr3
