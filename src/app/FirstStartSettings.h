#pragma once
// settings.ini of a first start: every key of the program with its default
// and a short comment, so that an operator editing the file by hand sees
// what there is. Written in Windows-1251, the encoding the stations use.
#include <filesystem>
#include <string>

namespace zr3 {

// The text (UTF-8, "\r\n" line ends).
std::string FirstStartSettingsText();

// Writes the file when it does not exist yet (never replaces one). True when
// the file exists afterwards.
bool WriteFirstStartSettings(const std::filesystem::path& file);

}  // namespace zr3
