#include "ConverterOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/SystemErrors.h"

namespace zr3::converter {

bool WriteOutput(const std::string& target, std::string_view bytes, std::string& why) {
  std::string part = target + ".part-XXXXXX";
  const int fd = ::mkstemp(part.data());
  if (fd < 0) {
    why = SystemErrorText(errno);
    return false;
  }
  // mkstemp makes the file 0600; the PDF gets the mode a plain file would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(part.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(part.c_str());
    why = SystemErrorText(err);
    return false;
  }
  return true;
}

}  // namespace zr3::converter
