#pragma once
// "register.xls" of a passport month folder: a tab-separated text file
// (Windows-1251), one row per device: device name, serial, date, each
// followed by a tab, the row ended by "\r\n". The serial identifies a row.
// Columns after the third (an operator's notes) are kept as they are.
//
// Several runs may print into one month folder at once (two windows, batch
// runs): every update is a read-modify-write under an exclusive lock on
// "register.xls.lock" beside it, written to a temporary file and renamed, so
// a row is never lost and a full disk leaves the earlier file whole.
#include <filesystem>
#include <string>
#include <vector>

namespace zr3 {

inline constexpr const char* kRegisterFileName = "register.xls";
inline constexpr const char* kRegisterLockSuffix = ".lock";
// How long an update waits for another one holding the lock.
inline constexpr int kRegisterLockWaitMs = 15000;

inline constexpr const char* kRegisterMovedAsideMessage =
    "Файл реестра %s не читается как реестр; он переименован в %s, реестр начат заново";
inline constexpr const char* kRegisterBusyMessage = "реестр занят другой программой (%s)";

struct RegisterRow {
  std::string device, serial, date;
  std::vector<std::string> more;  // columns after the date
  bool operator==(const RegisterRow&) const = default;
};

// Rows of the folder's register (UTF-8). "\r\n" and "\n" both end a row.
// Empty when there is none or it cannot be read as a register.
std::vector<RegisterRow> ReadRegister(const std::filesystem::path& folder);

struct RegisterUpdate {
  bool written = false;
  // The file that could not be read as a register, under its new name.
  std::filesystem::path movedAside;
  std::string error;  // why the row was not written (system text, the path)
};

// Replaces the row of the same serial (keeping its further columns) or
// appends the row. A file holding bytes no register holds (a binary
// worksheet saved over it, a zero byte) is renamed to
// "register.xls.damaged-YYYYMMDD-HHMMSS" and a new register is started.
RegisterUpdate UpdateRegister(const std::filesystem::path& folder, const std::string& device,
                              const std::string& serial, const std::string& date,
                              int lockWaitMs = kRegisterLockWaitMs);

}  // namespace zr3
