#include "printing/Register.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "app/Clock.h"
#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "app/StringFormat.h"

namespace zr3 {

namespace fs = std::filesystem;

namespace {

// Rows as Windows-1251 bytes; the fields of a row as they stand, the empty
// field after the closing tab dropped.
using ByteRow = std::vector<std::string>;

// A register is text: anything below 0x20 other than tab, CR and LF means the
// file is something else.
bool LooksLikeRegister(const std::string& bytes) {
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

std::vector<ByteRow> ParseRows(const std::string& bytes) {
  std::vector<ByteRow> rows;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    ByteRow fields;
    size_t f = 0;
    for (;;) {
      const size_t tab = line.find('\t', f);
      fields.push_back(line.substr(f, tab == std::string::npos ? std::string::npos : tab - f));
      if (tab == std::string::npos) break;
      f = tab + 1;
    }
    if (fields.size() > 1 && fields.back().empty()) fields.pop_back();
    if (fields.size() < 3) fields.resize(3);
    rows.push_back(std::move(fields));
  }
  return rows;
}

// 1: read; 0: no file; -1: error (errno in *err).
int ReadBytes(const fs::path& path, std::string& bytes, int* err) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return errno == ENOENT ? 0 : -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    *err = EISDIR;
    return -1;
  }
  bytes.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = errno;
      ::close(fd);
      return -1;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return 1;
}

// The exclusive lock on the lock file beside the register, waited for up to
// waitMs. The lock goes with the descriptor, so a run that dies leaves none.
class RegisterLock {
 public:
  RegisterLock(const fs::path& path, int waitMs) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    // Real time: the other holder is another process on the real clock.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        locked_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) {
        error_ = errno;
        return;
      }
      if (std::chrono::steady_clock::now() >= until) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~RegisterLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  RegisterLock(const RegisterLock&) = delete;
  RegisterLock& operator=(const RegisterLock&) = delete;
  bool Locked() const { return locked_; }
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
  int error_ = 0;
};

fs::path DamagedName(const fs::path& file) {
  const SystemTime t = Clock().LocalNow();
  const std::string base =
      file.filename().string() + gFormat(".damaged-%.4d%.2d%.2d-%.2d%.2d%.2d", t.year, t.month,
                                         t.day, t.hour, t.minute, t.second);
  fs::path candidate = file.parent_path() / base;
  std::error_code ec;
  for (int i = 2; fs::symlink_status(candidate, ec).type() != fs::file_type::not_found; ++i)
    candidate = file.parent_path() / (base + "-" + std::to_string(i));
  return candidate;
}

std::string Failure(int code, const fs::path& path) {
  return SystemErrorText(code) + ": " + path.string();
}

}  // namespace

std::vector<RegisterRow> ReadRegister(const fs::path& folder) {
  std::vector<RegisterRow> rows;
  std::string bytes;
  int err = 0;
  if (ReadBytes(folder / kRegisterFileName, bytes, &err) != 1 || !LooksLikeRegister(bytes))
    return rows;
  for (ByteRow& f : ParseRows(bytes)) {
    RegisterRow r{cp1251::ToUtf8(f[0]), cp1251::ToUtf8(f[1]), cp1251::ToUtf8(f[2]), {}};
    for (size_t i = 3; i < f.size(); ++i) r.more.push_back(cp1251::ToUtf8(f[i]));
    rows.push_back(std::move(r));
  }
  return rows;
}

RegisterUpdate UpdateRegister(const fs::path& folder, const std::string& device,
                              const std::string& serial, const std::string& date, int lockWaitMs) {
  RegisterUpdate result;
  const fs::path file = folder / kRegisterFileName;
  const fs::path lockPath = folder / (std::string(kRegisterFileName) + kRegisterLockSuffix);
  const RegisterLock lock(lockPath, lockWaitMs);
  if (!lock.Locked()) {
    result.error = lock.Error() != 0 ? Failure(lock.Error(), lockPath)
                                     : gFormat(kRegisterBusyMessage, lockPath.string().c_str());
    return result;
  }

  std::string bytes;
  int err = 0;
  const int read = ReadBytes(file, bytes, &err);
  if (read < 0) {
    result.error = Failure(err, file);
    return result;
  }
  std::vector<ByteRow> rows;
  if (read == 1 && !LooksLikeRegister(bytes)) {
    // Never written over: it may be the operator's own worksheet.
    const fs::path aside = DamagedName(file);
    if (::rename(file.c_str(), aside.c_str()) != 0) {
      result.error = Failure(errno, file);
      return result;
    }
    result.movedAside = aside;
  } else if (read == 1) {
    rows = ParseRows(bytes);
  }

  const std::string serialBytes = cp1251::FromUtf8(serial);
  bool replaced = false;
  for (ByteRow& r : rows)
    if (r[1] == serialBytes) {
      r[0] = cp1251::FromUtf8(device);
      r[2] = cp1251::FromUtf8(date);
      replaced = true;
    }
  if (!replaced) rows.push_back({cp1251::FromUtf8(device), serialBytes, cp1251::FromUtf8(date)});

  std::string out;
  for (const ByteRow& r : rows) {
    for (const std::string& field : r) out += field + "\t";
    out += "\r\n";
  }
  if (const int e = WriteFileAtomically(file, out); e != 0) {
    result.error = Failure(e, file);
    return result;
  }
  result.written = true;
  return result;
}

}  // namespace zr3
