#pragma once
// Serial port COMn of a transmit channel: open with retries, line parameters,
// read timeouts (the read-interval gap decides where one answer ends), block
// write and read. Reports through its link owner.
#include <cstdint>
#include <memory>
#include <string>

#include "links/Link.h"
#include "links/SerialBackend.h"

namespace zr3 {

class CCommPortClass {
 public:
  CCommPortClass() = default;
  ~CCommPortClass() { Close(); }
  CCommPortClass(const CCommPortClass&) = delete;
  CCommPortClass& operator=(const CCommPortClass&) = delete;

  void SetOwner(ILinkOwner* owner) { m_Owner = owner; }
  ILinkOwner* Owner() const { return m_Owner; }
  // The settings whose framing and raw gap decide the read timeouts.
  void SetSettings(const LinkSettings* settings) { m_Settings = settings; }
  // A failure of the open line, for the operator: who or what, and why.
  std::string LineFaultText(int err) const;
  void SetModemMode(int on) { m_ModemMode = on; }
  int ModemMode() const { return m_ModemMode; }
  bool IsOpen() const { return m_Handle != nullptr; }
  // Device path of the open port (empty when closed).
  const std::string& Path() const { return m_Path; }
  // Counts the successful opens: a peer heard at one count was heard on the
  // port as it is open now only while the count stays the same.
  uint64_t Openings() const { return m_Openings; }

  // All return 0 on success and 4 on failure; ReadData also 1 (timeout) and
  // 3 (abort).
  int Open(int n);
  void Close();
  int SetLine(int baud, int byteSize, int stopBits, int parity);
  int SetTimeouts(int readInterval, int readTotalMultiplier, int readTotalConstant,
                  int writeTotalMultiplier, int writeTotalConstant);
  int ApplyReadTimeouts();
  int Purge(unsigned flags);
  int EscapeFunction(int function);
  void ClearErrors();
  int WriteData(const uint8_t* data, uint16_t n);
  // Reads what arrives into `buf` (room bytes at most) and adds the count to
  // *length.
  int ReadData(uint8_t* buf, uint16_t room, uint16_t* length, uint32_t timeoutMs);
  // Takes what has arrived and not been read, without waiting and without passing it
  // on as received; the first `room` bytes go to `kept`. Returns the count of all.
  // Errors are left for the next read to report.
  size_t DropPending(uint8_t* kept, size_t room);

  // Whether port number n exists: opens and closes its device path.
  static bool Probe(int n);

  // Applied values (for inspection); -1 = unknown.
  int AppliedBaud() const { return m_AppliedBaud; }
  int AppliedReadInterval() const { return m_AppliedTimeouts[0]; }
  int AppliedReadTotalConstant() const { return m_AppliedTimeouts[2]; }
  // How many times the line settings were handed to the device since it opened.
  int LineApplications() const { return m_LineApplications; }

 private:
  void InvalidateCaches();
  // Logs the failure and hands it to the owner (with the code's own text).
  void Report(LinkError code, const std::string& text);
  void Report(LinkError code);
  void Log(const std::string& text);
  bool AbortRequested();

  ILinkOwner* m_Owner = nullptr;
  const LinkSettings* m_Settings = nullptr;
  int m_ModemMode = 0;
  int m_AppliedBaud = -1;
  std::unique_ptr<ISerialDevice> m_Handle;
  std::string m_Path;
  int m_AppliedByteSize = -1;
  int m_AppliedStopBits = -1;
  int m_AppliedParity = -1;
  int m_AppliedTimeouts[5] = {-1, -1, -1, -1, -1};
  int m_LineApplications = 0;
  uint64_t m_Openings = 0;
};

}  // namespace zr3
