#include "sim/LinkedPty.h"
#include "app/FileHelpers.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zr3::sim {
namespace {

std::string ErrnoText(const std::string& what) { return what + ": " + zr3::SystemErrorText(errno); }

}  // namespace

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool LinkedPty::Open(const std::string& path, std::string* error) {
  std::string& err = *error;
  namespace fs = std::filesystem;
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link from an earlier run still
  // counts as a link.
  const fs::file_status st = fs::symlink_status(path, ec);
  if (fs::exists(st) && !fs::is_symlink(st)) {
    err = path + ": exists and is not a symbolic link";
    return false;
  }
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    err = ErrnoText("posix_openpt");
    return false;
  }
  char name[128] = {};
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    err = ErrnoText("pty");
    Close();
    return false;
  }
  slaveName = name;
  // On Linux, reads on the master fail with EIO once no slave descriptor is open.
  slaveHold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slaveHold < 0) {
    err = ErrnoText(name);
    Close();
    return false;
  }
  // No echo or line editing by the line discipline: the simulator does its own.
  termios t{};
  if (tcgetattr(slaveHold, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slaveHold, TCSANOW, &t);
  }
  // WriteAll needs EAGAIN instead of a blocking write, so that it can watch the wake pipe while it
  // waits.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    err = ErrnoText("pipe");
    Close();
    return false;
  }
  // Replace the link atomically so that a stale one from an earlier run does
  // not linger.
  const std::string tmp = path + ".tmp" + std::to_string(::getpid());
  ::unlink(tmp.c_str());
  // The temporary name is in the same directory, so the rename stays on one file system and the
  // path is never missing in between.
  if (::symlink(name, tmp.c_str()) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    err = ErrnoText(path);
    ::unlink(tmp.c_str());
    Close();
    return false;
  }
  // Set only on success, so that Close() after a failure leaves the path alone.
  linkPath = path;
  return true;
}

void LinkedPty::Wake() {
  if (wake[1] >= 0) {
    const char c = 1;
    // If the pipe is full the write fails, but the pipe is then readable anyway and the wait still
    // ends.
    [[maybe_unused]] ssize_t w = ::write(wake[1], &c, 1);
  }
}

void LinkedPty::Close() {
  if (!linkPath.empty()) {
    // Only our own link goes.
    char target[256] = {};
    const ssize_t n = ::readlink(linkPath.c_str(), target, sizeof target - 1);
    if (n > 0 && slaveName == std::string(target, static_cast<size_t>(n)))
      ::unlink(linkPath.c_str());
    linkPath.clear();
  }
  CloseFd(slaveHold);
  CloseFd(master);
  CloseFd(wake[0]);
  CloseFd(wake[1]);
}

bool LinkedPty::WriteAll(const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(master, data + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return false;
    pollfd p[2] = {{master, POLLOUT, 0}, {wake[0], POLLIN, 0}};
    // The second starts again after each partial write, so a slow host that keeps reading is not
    // cut off.
    const int r = ::poll(p, 2, 1000);
    if (r <= 0 || (p[1].revents & POLLIN)) return false;  // stuck or stopping
  }
  return true;
}

bool ServedPty::Start(const std::string& linkPath, std::string* error,
                      std::function<void()> serve) {
  std::string dummy;
  std::string& err = error ? *error : dummy;
  // A thread that has ended by itself is still joinable, and assigning over it would terminate the
  // program; Stop() must come first.
  if (running || thread_.joinable()) {
    err = "already serving";
    return false;
  }
  if (!pty.Open(linkPath, &err)) return false;
  // Set before the thread starts, so that serve sees it true and a later false from serve is not
  // overwritten.
  running = true;
  thread_ = std::thread(std::move(serve));
  return true;
}

void ServedPty::Stop() {
  pty.Wake();
  // Must not be called from the serving thread, which cannot join itself.
  if (thread_.joinable()) thread_.join();
  running = false;
  pty.Close();
}

}  // namespace zr3::sim
