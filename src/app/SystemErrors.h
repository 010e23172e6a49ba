#pragma once

#include <string>

namespace zr3 {

// The text of an errno value, in Russian whatever the system's language
// ("системная ошибка N" for a rare one).
std::string SystemErrorText(int code);

}  // namespace zr3
