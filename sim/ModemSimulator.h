#pragma once
// A simulated Hayes-compatible modem for training and for the tests of the
// modem link: command mode with echo (E), verbose or numeric results (V),
// reset (Z), dialling (D, T/P) with a chosen outcome, data mode with a remote
// end, the "+++" escape after a guard time, hang-up (H), return online (O);
// and a line-speed it insists on. PtyModemServer serves it on a pseudo-
// terminal whose slave the workstation opens as its COM port.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/LinkedPty.h"

namespace zr3::sim {

enum class DialOutcome { kConnect, kBusy, kNoDialTone, kNoCarrier, kNoAnswer };

struct ModemOptions {
  // Line speeds the modem understands; anything at another speed is noise to
  // it. Empty: any speed.
  std::vector<int> speeds;
  DialOutcome dial = DialOutcome::kConnect;
  unsigned dialDelayMs = 200;  // from the end of the dial command to its result
  unsigned guardMs = 1000;     // silence around "+++"
  bool echo = true;            // power-on (and ATZ) state
  bool verbose = true;
  std::string connectText = "CONNECT 9600";
};

class ModemSimulator {
 public:
  // What the remote end answers to the bytes the workstation sent online.
  using Remote = std::function<void(const uint8_t* data, size_t n, std::vector<uint8_t>* reply)>;

  explicit ModemSimulator(ModemOptions options = {});

  // Bytes from the workstation at `nowMs` (any monotonic milliseconds).
  // What the modem sends back at once is appended to `reply`.
  void Receive(const uint8_t* data, size_t n, uint64_t nowMs, std::vector<uint8_t>* reply);
  // Time passes: results that are due (dialling, the escape) are appended.
  void Tick(uint64_t nowMs, std::vector<uint8_t>* reply);
  // The line was set up anew (another speed): a half-typed command is lost.
  void ResetInput();

  void SetRemote(Remote remote);
  // The carrier is lost while online: "NO CARRIER" and back to command mode.
  void DropCarrier(uint64_t nowMs = 0);
  // The options take effect from now on (the outcome of the next dial...).
  void SetOptions(const ModemOptions& options);

  bool Online() const;     // connected and in data mode
  bool Connected() const;  // a call is up (online or escaped to command mode)
  bool Echo() const;
  bool Verbose() const;
  bool SpeedAccepted(int baud) const;
  // Every command line received ("AT..." without its CR), in order.
  std::vector<std::string> Commands() const;

 private:
  void Result(int code, const std::string& text, std::vector<uint8_t>* out) const;
  void Execute(const std::string& line, uint64_t nowMs, std::vector<uint8_t>* reply);
  void Reset();

  mutable std::mutex mutex_;
  ModemOptions options_;
  Remote remote_;
  bool echo_, verbose_;
  bool connected_ = false, online_ = false;
  std::string line_;
  std::vector<std::string> commands_;
  // A result due later.
  struct Pending {
    uint64_t due;
    std::vector<uint8_t> bytes;
    int goOnline;  // 1: online when sent
  };
  std::vector<Pending> pending_;
  uint64_t lastDataMs_ = 0;
  int plusCount_ = 0;
  uint64_t plusEndMs_ = 0;
};

class PtyModemServer {
 public:
  // `modem` must outlive the server.
  explicit PtyModemServer(ModemSimulator* modem);
  ~PtyModemServer();
  PtyModemServer(const PtyModemServer&) = delete;
  PtyModemServer& operator=(const PtyModemServer&) = delete;

  // Opens a pty pair, links `linkPath` to the slave (an existing symlink is
  // replaced, any other file refused) and serves. False with the reason.
  bool Start(const std::string& linkPath, std::string* error);
  void Stop();
  const std::string& SlaveName() const { return pty_.slaveName; }

 private:
  void Serve();
  int LineSpeed() const;

  ModemSimulator* modem_;
  ServedPty served_;
  LinkedPty& pty_ = served_.pty;
  std::atomic<bool>& running_ = served_.running;
};

}  // namespace zr3::sim
