#pragma once
// "register.xls" of a passport month folder: a tab-separated text file
// (Windows-1251), one row per device: device name, serial, date, each
// followed by a tab, the row ended by "\r\n". The serial identifies a row.
#include <filesystem>
#include <string>
#include <vector>

namespace zr3 {

inline constexpr const char* kRegisterFileName = "register.xls";

struct RegisterRow {
  std::string device, serial, date;
  bool operator==(const RegisterRow&) const = default;
};

std::vector<RegisterRow> ReadRegister(const std::filesystem::path& folder);

// Replaces the row of the same serial or appends the row, then writes the
// file anew. True when the file was written (write errors are not shown).
bool UpdateRegister(const std::filesystem::path& folder, const std::string& device,
                    const std::string& serial, const std::string& date);

}  // namespace zr3
