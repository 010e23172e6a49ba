#pragma once
// The descriptor work a serial device does the same over a termios port and
// over a TCP serial server: bounded writes and waits for input that respect
// the virtual clock.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace zr3 {

// Puts the bytes out with `put` (write, or send with its flags) on a
// non-blocking descriptor, waiting at most 2 s each time the output queue is
// full. *written gets how many went out. 0, ETIMEDOUT or an errno value.
using PutBytes = ssize_t (*)(int fd, const void* data, size_t n);
int WriteAllBounded(int fd, const uint8_t* data, size_t n, size_t* written, PutBytes put);

// Waits at most `waitMs` for input on `fd`. On the virtual clock nothing waits
// for real: the descriptor is only looked at, and when nothing is there the
// clock sleeps `waitMs` so that virtual time moves on. *ready tells whether
// there is something to read (*revents then has the poll events).
// 0 (also for an interrupted wait, not ready) or an errno value.
int WaitForInput(int fd, uint32_t waitMs, bool* ready, short* revents);

}  // namespace zr3
