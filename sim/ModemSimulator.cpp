#include "sim/ModemSimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>

namespace zr3::sim {
namespace {

constexpr size_t kMaxLine = 80;

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

int SpeedOf(speed_t s) {
  static const struct {
    speed_t speed;
    int baud;
  } kTable[] = {{B1200, 1200},   {B2400, 2400},     {B4800, 4800},
                {B9600, 9600},   {B19200, 19200},   {B38400, 38400},
                {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
  for (const auto& e : kTable)
    if (e.speed == s) return e.baud;
  return 0;
}

}  // namespace

ModemSimulator::ModemSimulator(ModemOptions options)
    : options_(std::move(options)), echo_(options_.echo), verbose_(options_.verbose) {}

// Runs inside Execute with mutex_ already held; locking here would deadlock, since std::mutex is
// not recursive.
void ModemSimulator::Reset() {
  echo_ = options_.echo;
  verbose_ = options_.verbose;
}

void ModemSimulator::SetRemote(Remote remote) {
  std::lock_guard<std::mutex> lock(mutex_);
  remote_ = std::move(remote);
}

void ModemSimulator::SetOptions(const ModemOptions& options) {
  std::lock_guard<std::mutex> lock(mutex_);
  // echo_ and verbose_ keep their current values; the new defaults reach them at the next Z or &F.
  options_ = options;
}

bool ModemSimulator::Online() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return online_;
}

bool ModemSimulator::Connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}

bool ModemSimulator::Echo() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return echo_;
}

bool ModemSimulator::Verbose() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return verbose_;
}

bool ModemSimulator::SpeedAccepted(int baud) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (options_.speeds.empty()) return true;
  for (int s : options_.speeds)
    if (s == baud) return true;
  return false;
}

std::vector<std::string> ModemSimulator::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void ModemSimulator::ResetInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  line_.clear();
}

void ModemSimulator::Result(int code, const std::string& text, std::vector<uint8_t>* out) const {
  // With verbose_ set, code 0 goes out as CR LF, OK, CR LF; otherwise as the digit 0 and a single
  // CR.
  const std::string r = verbose_ ? "\r\n" + text + "\r\n" : std::to_string(code) + "\r";
  out->insert(out->end(), r.begin(), r.end());
}

void ModemSimulator::DropCarrier(uint64_t nowMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!connected_) return;
  connected_ = online_ = false;
  plusCount_ = 0;
  // Queued rather than returned, because there is no reply buffer here; the next Tick whose time
  // has reached nowMs sends it.
  Pending p{nowMs, {}, 0};
  Result(3, "NO CARRIER", &p.bytes);
  pending_.push_back(std::move(p));
}

void ModemSimulator::Receive(const uint8_t* data, size_t n, uint64_t nowMs,
                             std::vector<uint8_t>* reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t> toRemote;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t b = data[k];
    if (online_) {
      // "+++" counts as the escape only after a guard time of silence.
      if (b == '+' && plusCount_ < 3 &&
          (plusCount_ > 0 || nowMs - lastDataMs_ >= options_.guardMs)) {
        if (++plusCount_ == 3) plusEndMs_ = nowMs;
        continue;
      }
      toRemote.insert(toRemote.end(), static_cast<size_t>(plusCount_), '+');
      plusCount_ = 0;
      toRemote.push_back(b);
      lastDataMs_ = nowMs;
      continue;
    }
    if (echo_) reply->push_back(b);
    if (b == '\r') {
      const std::string line = line_;
      line_.clear();
      Execute(line, nowMs, reply);
    } else if (b == '\b' || b == 0x7F) {
      if (!line_.empty()) line_.pop_back();
    } else if (b != '\n' && line_.size() < kMaxLine) {
      line_ += static_cast<char>(b);
    }
  }
  if (!toRemote.empty() && remote_) remote_(toRemote.data(), toRemote.size(), reply);
}

void ModemSimulator::Tick(uint64_t nowMs, std::vector<uint8_t>* reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the front entry is examined, so results leave in the order they were queued. A dial ended
  // at 5000 with a delay of 200 is answered by the first Tick at 5200 or later.
  while (!pending_.empty() && pending_.front().due <= nowMs) {
    Pending p = std::move(pending_.front());
    pending_.erase(pending_.begin());
    reply->insert(reply->end(), p.bytes.begin(), p.bytes.end());
    if (p.goOnline) {
      connected_ = online_ = true;
      // The guard time counts from the connection, so an escape typed straight after it is treated
      // as data.
      lastDataMs_ = nowMs;
      plusCount_ = 0;
    }
  }
  // The second silence is measured here because no byte marks its end. The three pluses are
  // discarded and connected_ stays set, which lets O resume the call.
  if (online_ && plusCount_ == 3 && nowMs - plusEndMs_ >= options_.guardMs) {
    online_ = false;
    plusCount_ = 0;
    Result(0, "OK", reply);
  }
}

void ModemSimulator::Execute(const std::string& raw, uint64_t nowMs, std::vector<uint8_t>* reply) {
  std::string line;
  for (char c : raw)
    if (c != ' ') line += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (line.empty()) return;
  commands_.push_back(raw);
  if (line.compare(0, 2, "AT") != 0) return;  // not for the modem
  const std::string cmd = line.substr(2);
  size_t i = 0;
  auto number = [&] {
    int v = 0;
    while (i < cmd.size() && std::isdigit(static_cast<unsigned char>(cmd[i])))
      v = v * 10 + (cmd[i++] - '0');
    return v;
  };
  bool error = false;
  while (i < cmd.size() && !error) {
    const char c = cmd[i++];
    switch (c) {
      case 'Z':
        number();
        Reset();
        break;
      case 'E': echo_ = number() != 0; break;
      case 'V': verbose_ = number() != 0; break;
      case 'Q':
      case 'X':
      case 'M':
      case 'L':
      case 'I': number(); break;
      case 'H':
        number();
        connected_ = online_ = false;
        break;
      case 'S':
        number();
        if (i < cmd.size() && cmd[i] == '=') {
          ++i;
          number();
        } else if (i < cmd.size() && cmd[i] == '?') {
          ++i;
        }
        break;
      case '&': {
        const char k = i < cmd.size() ? cmd[i++] : 0;
        if (k == 'F') {
          number();
          Reset();
        } else if (k == 'C' || k == 'D' || k == 'K' || k == 'W') {
          number();
        } else {
          error = true;
        }
        break;
      }
      case 'D': {
        // The rest of the line is the number; the result comes after dialling.
        Pending p{nowMs + options_.dialDelayMs, {}, 0};
        switch (options_.dial) {
          case DialOutcome::kConnect:
            Result(1, options_.connectText, &p.bytes);
            p.goOnline = 1;
            break;
          case DialOutcome::kBusy: Result(7, "BUSY", &p.bytes); break;
          case DialOutcome::kNoDialTone: Result(6, "NO DIALTONE", &p.bytes); break;
          case DialOutcome::kNoCarrier: Result(3, "NO CARRIER", &p.bytes); break;
          case DialOutcome::kNoAnswer: Result(8, "NO ANSWER", &p.bytes); break;
        }
        pending_.push_back(std::move(p));
        return;
      }
      case 'O':
        if (!connected_) {
          error = true;
          break;
        } else {
          Pending p{nowMs, {}, 1};
          Result(1, options_.connectText, &p.bytes);
          pending_.push_back(std::move(p));
          return;
        }
      default: error = true; break;
    }
  }
  if (error)
    Result(4, "ERROR", reply);
  else
    Result(0, "OK", reply);
}

// --- on a pseudo-terminal ---------------------------------------------------------

PtyModemServer::PtyModemServer(ModemSimulator* modem) : modem_(modem) {}

PtyModemServer::~PtyModemServer() { Stop(); }

bool PtyModemServer::Start(const std::string& linkPath, std::string* error) {
  return served_.Start(linkPath, error, [this] { Serve(); });
}

void PtyModemServer::Stop() { served_.Stop(); }

int PtyModemServer::LineSpeed() const {
  termios t{};
  if (tcgetattr(pty_.master, &t) != 0) return 0;
  return SpeedOf(cfgetospeed(&t));
}

void PtyModemServer::Serve() {
  std::vector<uint8_t> reply;
  uint8_t buf[512];
  int lastSpeed = -1;
  for (;;) {
    pollfd p[2] = {{pty_.master, POLLIN, 0}, {pty_.wake[0], POLLIN, 0}};
    const int r = ::poll(p, 2, 10);
    if (r < 0 && errno != EINTR) break;
    if (p[1].revents & POLLIN) break;
    reply.clear();
    if (r > 0 && (p[0].revents & POLLIN)) {
      const ssize_t n = ::read(pty_.master, buf, sizeof buf);
      if (n > 0) {
        const int speed = LineSpeed();
        if (speed != lastSpeed) modem_->ResetInput();
        lastSpeed = speed;
        // At a speed the modem does not understand it hears only noise.
        if (modem_->SpeedAccepted(speed))
          modem_->Receive(buf, static_cast<size_t>(n), NowMs(), &reply);
      } else if (n < 0 && errno == EIO) {
        ::poll(nullptr, 0, 20);
      }
    }
    modem_->Tick(NowMs(), &reply);
    if (!reply.empty()) pty_.WriteAll(reply.data(), reply.size());
  }
  running_ = false;
}

}  // namespace zr3::sim
