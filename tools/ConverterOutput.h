// What both converter programs share: the refusal of an input that is not a
// regular file, and the output written beside its target and renamed.
#pragma once

#include <string>
#include <string_view>

namespace zr3::converter {

// A pipe, a device or a folder would block the converter or mean nothing.
inline constexpr const char* kNotARegularFile = "не обычный файл (канал, устройство или папка)";

// Writes `bytes` beside `target` under a name of its own, then renames it over
// `target`; on any failure nothing of it stays and `why` says what failed.
bool WriteOutput(const std::string& target, std::string_view bytes, std::string& why);

}  // namespace zr3::converter
