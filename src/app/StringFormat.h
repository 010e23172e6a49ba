#pragma once
// printf-style formatting into a std::string: the program's messages and
// SQL shapes are printf formats, so one safe routine serves them all.
#include <string>

namespace zr3 {

// Formats like snprintf, with no length limit.
std::string gFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zr3
