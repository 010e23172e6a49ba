#pragma once
// Line speeds that have no B* constant (14400, 56000, ...): Linux takes any
// speed through the termios2 interface.
namespace zr3 {
// Sets input and output speed of the open terminal `fd` to `baud`. 0 or errno.
int SetCustomBaud(int fd, int baud);
}  // namespace zr3
