/*
 * Formats into a stack buffer first and, when the text is longer, again into a string of the
 * measured size.
 */
#include "app/StringFormat.h"

#include <cstdarg>
#include <cstdio>

namespace zr3 {

std::string gFormat(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  // The first vsnprintf uses up ap, so the second pass needs its own copy.
  va_copy(again, ap);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::string out;
  if (n < 0) {
    va_end(again);
    return out;
  }
  if (static_cast<size_t>(n) < sizeof buf) {
    out.assign(buf, static_cast<size_t>(n));
  } else {
    out.resize(static_cast<size_t>(n));
    std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  }
  va_end(again);
  return out;
}

}  // namespace zr3
