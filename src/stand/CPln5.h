#pragma once
// The ПЛН5 calibration stand: reference resistances, currents on four outputs
// and pulse trains on two, commanded over a serial port with raw framing.
// Every command is echoed by the stand and acknowledged with "Ok". Runs on
// the calculator object's worker, stopped by the same token as the
// calculator (the station gives both its run's).
#include <cstdint>
#include <functional>
#include <string>

#include "devices/CDevice.h"
#include "stand/CPln5CommandBuilder.h"

namespace zr3 {

// Steps the stand operations announce to the verification run.
namespace step {
constexpr int kBegin = 0;
constexpr int k5mA = 1;
constexpr int k20mA = 2;
constexpr int k125_8Ohm = 3;
constexpr int k141_2Ohm = 4;
constexpr int kPulses16 = 5;
constexpr int kEnd = 6;
}  // namespace step
// "Начало поверки", "5 мА", ... "Окончание поверки"; "ERROR" for anything else.
const char* gStepText(int code);
// The log line of a step post.
std::string gStepLogLine(int code);

class CPln5 : public CDevice {
 public:
  CPln5();
  ~CPln5() override = default;

  // Link settings of a verification run: COM port `comPort`, 2400 baud 8N1,
  // raw framing with a 500 ms gap, answer timeout 2 s, 5 attempts.
  void SetupLink(int comPort);

  // Connects and proves that the stand answers (probe: SetR(51.0)).
  bool Search();
  bool SetR(double ohm);
  // All four current outputs to the same value.
  bool SetI(double mA);
  bool SetN(int n, int count, double durationMs, double periodMs);
  bool StartPulses();
  // Sends the prepared command and checks for "Ok"; three tries.
  bool ExecuteCommand();

  // Receives the steps of the verification (1..5); without it the stand logs
  // the step itself.
  void SetStepHook(std::function<void(int)> hook) { m_StepHook = std::move(hook); }

  const Pln5Buffers& Buffers() const { return m_Buffers; }
  CPln5CommandBuilder& Builder() { return m_Builder; }
  uint16_t LastPulseCount() const { return m_LastPulseCount; }

  // What the links call.
  int SendQueryTo(int retries, int timeoutSec) override;

 private:
  void Report(const std::string& text, const std::string& operation);
  void ShowError(const std::string& text);  // log and show, caption "Ошибка"
  void Progress(const std::string& text);
  void PostStep(int code);
  // Builder refusal: logged, nothing sent.
  bool Refused();
  // Whether the stand has answered since the port was last opened: silence
  // after that is a stand that stopped answering, not one that is missing.
  bool AnsweredOnThisPort();
  void NoteAnswer();

  std::function<void(int)> m_StepHook;
  Pln5Buffers m_Buffers;
  CPln5CommandBuilder m_Builder;
  uint16_t m_LastPulseCount = 0;
  uint64_t m_AnsweredOpening = 0;  // the port's opening count of the last answer; 0: none
};

}  // namespace zr3
