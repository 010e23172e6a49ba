#pragma once
// Exit codes of the console program, as --help and the README list them.
namespace zr3::exitcode {

inline constexpr int kPassedStored = 0;    // ГОДЕН, stored; any other command succeeded
inline constexpr int kFailed = 1;          // the run or the command failed: nothing stored
inline constexpr int kUsage = 2;           // wrong command line, or a refused value on it
inline constexpr int kRejectedStored = 3;  // НЕ ГОДЕН, stored

}  // namespace zr3::exitcode
