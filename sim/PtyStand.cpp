#include "sim/PtyStand.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zr3::sim {
namespace {


// Before the stand goes away (vanish fault) its last answer must reach the
// workstation: bytes written to the master pass the line discipline a moment
// later, and a hang-up discards what the slave has not read yet.
constexpr int kSettleMs = 100;
constexpr int kDrainWaitMs = 2000;

}  // namespace

PtyStandServer::PtyStandServer(StandSimulator* stand) : stand_(stand) {}

PtyStandServer::~PtyStandServer() { Stop(); }

bool PtyStandServer::Start(const std::string& linkPath, std::string* error) {
  return served_.Start(linkPath, error, [this] { Serve(); });
}

void PtyStandServer::Stop() { served_.Stop(); }

bool PtyStandServer::LineMatches() const {
  // The master reports the line settings the slave's user applied.
  termios t{};
  if (tcgetattr(pty_.master, &t) != 0) return false;
  return cfgetospeed(&t) == B2400 && (t.c_cflag & CSIZE) == CS8 && !(t.c_cflag & PARENB);
}

void PtyStandServer::WaitForHost() {
  for (int waited = 0; waited < kDrainWaitMs; waited += 10) {
    pollfd p[2] = {{pty_.master, POLLIN, 0}, {pty_.wake[0], POLLIN, 0}};
    if (::poll(p, 2, 10) > 0) return;  // stopping, or the host talks again: it has the answer
    int queued = 0;
    if (waited >= kSettleMs && (ioctl(pty_.slaveHold, FIONREAD, &queued) != 0 || queued == 0))
      return;
  }
}

void PtyStandServer::Serve() {
  std::vector<uint8_t> reply;
  uint8_t buf[512];
  for (;;) {
    pollfd p[2] = {{pty_.master, POLLIN, 0}, {pty_.wake[0], POLLIN, 0}};
    const int r = ::poll(p, 2, 500);
    if (r < 0 && errno != EINTR) break;
    if (p[1].revents & POLLIN) break;
    if (r <= 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = ::read(pty_.master, buf, sizeof buf);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR || errno == EIO) {
        // EIO: no slave open at the moment; we hold one, so this is transient.
        if (errno == EIO) ::poll(nullptr, 0, 50);
        continue;
      }
      break;
    }
    if (n == 0) continue;
    if (!LineMatches()) continue;  // wrong speed or framing: noise to the stand
    reply.clear();
    stand_->Receive(buf, static_cast<size_t>(n), &reply);
    if (!reply.empty()) pty_.WriteAll(reply.data(), reply.size());
    if (stand_->Vanished()) {
      WaitForHost();
      break;
    }
  }
  running_ = false;
  // Closing the master hangs the line up for the workstation at once.
  CloseFd(pty_.master);
  CloseFd(pty_.slaveHold);
}

}  // namespace zr3::sim
