#include "app/FileHelpers.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

#include "app/Cp1251.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

std::mutex& HandlerMutex() {
  static std::mutex m;
  return m;
}
AppMessageBoxHandler& Handler() {
  static AppMessageBoxHandler h;
  return h;
}

std::string Format2(const char* fmt, const std::string& a, const std::string& b) {
  const int n = std::snprintf(nullptr, 0, fmt, a.c_str(), b.c_str());
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, a.c_str(), b.c_str());
  out.resize(static_cast<size_t>(n));
  return out;
}

constexpr unsigned kInformationStyle = 0x40;  // OK button, information icon
// Far above any report or configuration file; keeps a wrong path from eating memory.
constexpr off_t kMaxTextFileSize = 512LL * 1024 * 1024;

// 0 when every byte was written, else the errno value.
int WriteAll(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

void SetAppMessageBoxHandler(AppMessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(HandlerMutex());
  Handler() = std::move(handler);
}

int ShowAppMessageBox(const std::string& text, const std::string& caption, unsigned style) {
  AppMessageBoxHandler h;
  {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    h = Handler();
  }
  if (h) return h(text, caption, style);
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  return 1;
}


int WriteFileAtomically(const fs::path& path, std::string_view bytes, int* stage) {
  if (stage) *stage = 1;
  if (path.empty() || path.filename().empty()) return ENOENT;
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(path, ec)) {
    target = fs::weakly_canonical(path, ec);
    if (ec) return ec.value();
  }
  struct stat st {};
  const bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) return EISDIR;
  if (existed && !S_ISREG(st.st_mode)) {
    // A device or a pipe named as the target is written into, never
    // replaced: it holds no file that could be left half-written.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    if (stage) *stage = 2;
    int err = WriteAll(fd, bytes);
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
  }
  // A name of our own beside the target: the rename stays within one file
  // system, and a crash leaves at most this stray file, never a cut target.
  static std::atomic<unsigned> counter{0};
  int fd = -1;
  fs::path tmp;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = target.parent_path() /
          ("." + target.filename().string() + ".tmp" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)));
    // A new file gets 0666 less the umask from open itself; the umask is
    // never touched, since other threads create files meanwhile.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  if (stage) *stage = 2;
  int err = WriteAll(fd, bytes);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (err == 0 && existed && ::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return err;
  }
  return 0;
}

int gWriteTxtFileBytes(const fs::path& path, std::string_view bytes) {
  int stage = 1;
  const int err = WriteFileAtomically(path, bytes, &stage);
  if (err == 0) return 1;
  // A short write (disk full) must not pass for a written report.
  ShowAppMessageBox(Format2(stage == 1 ? "%s (gWriteTxtFile (1) - %s)"
                                       : "%s (gWriteTxtFile (2) - %s)",
                            SystemErrorText(err), path.string()),
                    "Информация", kInformationStyle);
  return 0;
}

int gWriteTxtFile(const fs::path& path, std::string_view text) {
  return gWriteTxtFileBytes(path, cp1251::FromUtf8(text));
}

int gReadTxtFileBytes(const fs::path& path, std::string& bytes, std::string& error) {
  bytes.clear();
  // Non-blocking open so that a FIFO in place of a file cannot hang start-up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = Format2("%s (gReadTxtFile (1) - %s)", SystemErrorText(errno), path.string());
    return 0;
  }
  struct stat st {};
  int bad = 0;
  if (::fstat(fd, &st) != 0) {
    bad = errno;
  } else if (S_ISDIR(st.st_mode)) {
    bad = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    bad = EINVAL;
  } else if (st.st_size > kMaxTextFileSize) {
    bad = EFBIG;
  }
  if (bad != 0) {
    ::close(fd);
    error = Format2("%s (gReadTxtFile (2) - %s)", SystemErrorText(bad), path.string());
    return 0;
  }
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      data.append(buf, static_cast<size_t>(n));
      if (data.size() > static_cast<size_t>(kMaxTextFileSize)) {
        ::close(fd);
        error = Format2("%s (gReadTxtFile (2) - %s)", SystemErrorText(EFBIG), path.string());
        return 0;
      }
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    error = Format2("%s (gReadTxtFile (2) - %s)", SystemErrorText(err), path.string());
    return 0;
  }
  ::close(fd);
  const size_t zero = data.find('\0');
  if (zero != std::string::npos) data.resize(zero);
  bytes = std::move(data);
  return 1;
}

int gReadTxtFile(const fs::path& path, std::string& text, std::string& error) {
  std::string bytes;
  if (!gReadTxtFileBytes(path, bytes, error)) {
    text.clear();
    return 0;
  }
  text = cp1251::ToUtf8(bytes);
  return 1;
}

std::string EnsureExtension(const std::string& path, const std::string& extension) {
  const size_t slash = path.rfind(fs::path::preferred_separator);
  if (slash == std::string::npos || extension.empty()) return path;
  const std::string dir = path.substr(0, slash + 1);
  std::string name = path.substr(slash + 1);
  // One pass from the left: an occurrence that only forms where a removed
  // one closed up stays.
  for (size_t at = 0; (at = name.find(extension, at)) != std::string::npos;) {
    name.erase(at, extension.size());
  }
  return dir + name + extension;
}

int CreateDirectoryPath(const fs::path& path, std::string* error) {
  if (path.empty()) {
    if (error) *error = SystemErrorText(ENOENT);
    return 0;
  }
  fs::path prefix;
  for (const fs::path& part : path) {
    prefix /= part;
    if (part == prefix.root_path() || part.empty()) continue;  // "/" (the drive on Windows)
    if (DirectoryExists(prefix)) continue;
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    const int err = errno;
    if (err == EEXIST && DirectoryExists(prefix)) continue;  // made by someone else meanwhile
    if (error) *error = SystemErrorText(err);
    return 0;
  }
  return DirectoryExists(path) ? 1 : 0;
}

bool DirectoryExists(const fs::path& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const fs::path& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FileFound(const fs::path& pattern) {
  const std::string name = pattern.filename().string();
  if (name.empty()) return false;
  if (name.find_first_of("*?") == std::string::npos) return FileExists(pattern);
  fs::path dir = pattern.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (::fnmatch(name.c_str(), entry.c_str(), FNM_PERIOD) != 0) continue;
    std::error_code ec2;
    if (!it->is_directory(ec2)) return true;
  }
  return false;
}

int KeepDigits(std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  int removed = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      kept += c;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++removed;  // count characters, not the continuation bytes of UTF-8
    }
  }
  text = std::move(kept);
  return removed;
}

uint64_t DigitsToNumber(std::string_view text) {
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') continue;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return UINT64_MAX;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace zr3
