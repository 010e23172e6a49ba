#include "sim/ServedPathLock.h"
#include "app/FileHelpers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zr3::sim {

ServedPathLock::~ServedPathLock() {
  // The lock goes with the descriptor; the file stays for the next one.
  if (fd_ >= 0) ::close(fd_);
}

bool ServedPathLock::Acquire(const std::string& path, std::string* error) {
  const std::string lockPath = path + ".lock";
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (error) *error = lockPath + ": " + zr3::SystemErrorText(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (error) {
      *error = err == EWOULDBLOCK ? path + " уже обслуживает другой запущенный имитатор"
                                  : lockPath + ": " + zr3::SystemErrorText(err);
    }
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

}  // namespace zr3::sim
