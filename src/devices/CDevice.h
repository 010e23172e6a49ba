#pragma once
// The common part of the two device objects (the heat calculator and the
// test stand): the owner of one transmit channel, reporting through the
// user interface. Implements what the links call on their owner (the poll
// of the run's stop among it); each derived device supplies its request
// exchange.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "app/UserInterface.h"
#include "links/CTransmitChanel.h"
#include "links/ProtocolEngine.h"

namespace zr3 {

class CDevice : public IProtocolOwner {
 public:
  CDevice(const CDevice&) = delete;
  CDevice& operator=(const CDevice&) = delete;
  ~CDevice() override;

  // What the links call (ILinkOwner). Log adds the line end, writes the log
  // file when on and the monitor line when on; Message is 0 when messages are
  // off (a silent device answers every question "no"); otherwise it asks
  // the user interface with a question that the stop token withdraws (or
  // `withdrawnBy`, for a question that is not the run's).
  void Log(const std::string& text) override;
  int Message(const std::string& text, const std::string& caption, unsigned style) override;
  int Message(const std::string& text, const std::string& caption, unsigned style,
              const CancellationToken& withdrawnBy);
  // Polled in every wait and link read: a wait of up to 1 ms on the stop
  // token, which it does not consume.
  bool IsAbortRequested() override;
  // A link layer's failure, logged already: shown as a message box of its
  // kind (LinkFailureBox).
  void OnLinkFailure(const LinkFailure& failure) override;
  // The caption and mb:: style the operator sees a link failure of this code in.
  struct FailureBox {
    const char* caption;
    unsigned style;
  };
  static FailureBox LinkFailureBox(LinkError code);
  // The exchange hook: lamp (status flag), exchange-monitor line, and for
  // received blocks the progress text cleared.
  void OnBytesReceived(const uint8_t* data, size_t n) override { ExchangeHook(false, data, n); }
  void OnBytesTransmitted(const uint8_t* data, size_t n) override { ExchangeHook(true, data, n); }
  int GetProtocol() override { return m_TransmitChanel.m_Protocol; }

  IUserInterface* GetOwnerWindow() const { return m_OwnerWindow; }

  // The stop of the work in progress, given by whoever runs it (the station
  // gives both devices the token of its run): its waits and link reads end
  // when it is requested, and its questions are answered as withdrawn.
  // Without one, the device's own, requested when the device is destroyed.
  // Thread-safe.
  void SetStopToken(CancellationToken stop);
  void ClearStopToken();
  CancellationToken StopToken() const;
  bool IsStopRequested() const { return StopToken().IsCancelled(); }

  // The clean-up that must still reach the device after "Стоп" (the
  // calculator leaves its verification mode): while one lives, this
  // device's waits and link reads do not see the stop (the link's attempts
  // and time-outs bound them); its questions are still withdrawn by it.
  class StopUnseen {
   public:
    explicit StopUnseen(CDevice& device) : m_Device(device) { ++m_Device.m_StopUnseen; }
    ~StopUnseen() { --m_Device.m_StopUnseen; }
    StopUnseen(const StopUnseen&) = delete;
    StopUnseen& operator=(const StopUnseen&) = delete;

   private:
    CDevice& m_Device;
  };

  // 0 interactive: monitor, messages, status and info on, no log file.
  // 1, 2 silent: everything off. Both forget the log file.
  void SetMode(int mode);

  // Common fields.
  int m_Mode = 0;
  int m_LogToFile = 0;
  int m_MonitorFlag = 0;
  int m_MessageFlag = 0;
  int m_StatusFlag = 0;
  int m_InfoFlag = 0;
  std::FILE* m_LogFile = nullptr;           // closed unless opened
  IUserInterface* m_OwnerWindow = nullptr;  // the main window (or console)
  CTransmitChanel m_TransmitChanel;

 protected:
  // `stand`: the test stand (monitor prefix "ПЛН5", its lamps) or the calculator.
  explicit CDevice(bool stand);
  // Requests the device's own stop (as the destructor does), for a derived
  // device whose threads must end before the base goes.
  void RequestOwnStop() { m_Closing.Cancel(); }

 private:
  void ExchangeHook(bool transmitted, const uint8_t* data, size_t n);
  bool m_Stand;
  CancellationSource m_Closing;  // requested by the destructor
  mutable std::mutex m_StopLock;
  CancellationToken m_Stop;  // m_Closing's, or the one given
  std::atomic<int> m_StopUnseen{0};
  std::mutex m_LogLock;
};

}  // namespace zr3
