#pragma once
// The program directory when none is given: a per-user data folder, never
// the folder the executable was built or installed in.
#include <filesystem>
#include <string>

namespace zr3 {

// $XDG_DATA_HOME/zr3-vestora when XDG_DATA_HOME is an absolute path, else
// ~/.local/share/zr3-vestora ($HOME, or the home folder of the user
// account). Empty when no home folder is known.
std::filesystem::path UserDataFolder();

// UserDataFolder(), created when missing. False with the reason in *error.
bool EnsureUserDataFolder(std::filesystem::path* dir, std::string* error);

// XDG_RUNTIME_DIR for the libraries that need one (Qt): when it is unset or
// not a private folder of this user, /tmp/runtime-<uid> (mode 0700) is made
// and set, so that no warning about it reaches the operator. Quietly does
// nothing when that fails.
void EnsureRuntimeFolder();

}  // namespace zr3
