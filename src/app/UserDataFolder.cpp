#include "app/UserDataFolder.h"

#include <sys/stat.h>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "app/FileHelpers.h"

namespace zr3 {

namespace fs = std::filesystem;

fs::path UserDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative value is ignored, since it would make the folder depend on the current directory.
  if (xdg && *xdg == '/') return fs::path(xdg) / "zr3-vestora";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h == '/') {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') {
    home = pw->pw_dir;
  }
  if (home.empty()) return {};
  return fs::path(home) / ".local" / "share" / "zr3-vestora";
}

bool EnsureUserDataFolder(fs::path* dir, std::string* error) {
  const fs::path d = UserDataFolder();
  if (d.empty()) {
    if (error) *error = "не найден домашний каталог пользователя (HOME)";
    return false;
  }
  std::error_code ec;
  fs::create_directories(d, ec);
  if (ec || !fs::is_directory(d, ec)) {
    // When ec is clear, the path exists but is no directory, so ENOTDIR supplies the reason.
    if (error) *error = d.string() + ": " + SystemErrorText(ec ? ec.value() : ENOTDIR);
    return false;
  }
  if (dir) *dir = d;
  return true;
}

namespace {
bool PrivateFolderOfMine(const char* path) {
  struct stat st {};
  return path && *path == '/' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}
}  // namespace

void EnsureRuntimeFolder() {
  if (PrivateFolderOfMine(std::getenv("XDG_RUNTIME_DIR"))) return;
  const std::string dir = "/tmp/runtime-" + std::to_string(::geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return;
  // A folder of that name that is not ours, or not private, is not taken.
  if (!PrivateFolderOfMine(dir.c_str())) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
    if (::chmod(dir.c_str(), 0700) != 0) return;
  }
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

}  // namespace zr3
