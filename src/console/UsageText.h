#pragma once
// The text of --help.
#include <string>

namespace zr3 {

std::string ConsoleUsageText();

}  // namespace zr3
