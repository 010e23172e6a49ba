#pragma once
// The common part of the two device objects (the heat calculator and the
// test stand): the owner of one transmit channel, reporting through the
// user interface. Implements what the links call on their owner; each derived
// device supplies its abort sources and its request exchange.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "app/UserInterface.h"
#include "links/AbortEvent.h"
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
  // the user interface with a question that CancelQuestions withdraws.
  void Log(const std::string& text) override;
  int Message(const std::string& text, const std::string& caption, unsigned style) override;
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
  // Withdraws the questions asked so far and those asked until RenewQuestions:
  // each returns CancelledAnswer(style). Thread-safe ("Стоп", closing, destruction).
  void CancelQuestions() { m_Questions.Cancel(); }
  void RenewQuestions() { m_Questions.Renew(); }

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
  std::FILE* m_LogFile = nullptr;             // closed unless opened
  IUserInterface* m_OwnerWindow = nullptr;    // the main window (or console)
  CTransmitChanel m_TransmitChanel;
  CAbortEvent m_AbortEvent;

 protected:
  // `stand`: the test stand (monitor prefix "ПЛН5", its lamps) or the calculator.
  explicit CDevice(bool stand);

 private:
  void ExchangeHook(bool transmitted, const uint8_t* data, size_t n);
  bool m_Stand;
  CancellationSource m_Questions;
  std::mutex m_LogLock;
};

}  // namespace zr3
