/*
 * Drives serial and socket descriptors through poll, so that a full output queue or a silent line
 * costs a bounded wait.
 */
#include "links/DeviceIo.h"

#include <poll.h>

#include <cerrno>

#include "app/Clock.h"

namespace zr3 {

int WriteAllBounded(int fd, const uint8_t* data, size_t n, size_t* written, PutBytes put) {
  *written = 0;
  while (*written < n) {
    const ssize_t w = put(fd, data + *written, n - *written);
    if (w > 0) {
      *written += static_cast<size_t>(w);
      continue;
    }
    // *written already counts the earlier pieces, so a retry resumes after them and a failure
    // still reports what went out.
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    // Output queue full: wait for room, bounded.
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, 2000);
    if (r == 0) return ETIMEDOUT;
    if (r < 0 && errno != EINTR) return errno;
  }
  return 0;
}

int WaitForInput(int fd, uint32_t waitMs, bool* ready, short* revents) {
  *ready = false;
  *revents = 0;
  const bool virt = Clock().IsVirtual();
  // poll also reports POLLHUP and POLLERR unasked, so *ready can mean a hang-up without data.
  pollfd p{fd, POLLIN, 0};
  const int r = ::poll(&p, 1, virt ? 0 : static_cast<int>(waitMs));
  if (r < 0) return errno == EINTR ? 0 : errno;
  if (r == 0) {
    if (virt) Clock().SleepMs(waitMs);
    return 0;
  }
  *ready = true;
  *revents = p.revents;
  return 0;
}

}  // namespace zr3
