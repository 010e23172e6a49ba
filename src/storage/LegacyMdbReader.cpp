#include "storage/LegacyMdbReader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "app/ChildProcess.h"
#include "app/FileHelpers.h"
#include "storage/LegacyMdbStream.h"

extern char** environ;

namespace zr3 {

namespace fs = std::filesystem;

namespace {

constexpr const char* kReaderName = "программа чтения файла Access";
// What is kept of the reader's standard error: its last line is what counts.
constexpr size_t kErrorTail = 4096;

// The reader's process: its stream, its standard error and its end. The
// destructor ends and reaps a child that is still there.
class ReaderChild {
 public:
  // After Finish or Stop the pid is already -1 and nothing is signalled here; the kill matters
  // when an exception, say from the row callback, unwinds past them.
  ~ReaderChild() {
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Reap();
    }
  }

  // 0 when started, else an errno value.
  int Start(const fs::path& program, const std::vector<std::string>& arguments) {
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return errno;
    // Room for a few rows' worth in the pipe lets the reader run ahead of
    // the inserts (the default 64 KiB holds about twenty rows).
    ::fcntl(outPipe[1], F_SETPIPE_SZ, 1 << 20);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
      const int e = errno;
      ::close(outPipe[0]);
      ::close(outPipe[1]);
      return e;
    }
    ExecArguments argv(program, arguments);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // The reader starts with default signal handling whatever this process
    // set (a closed stream must end it) and nothing blocked.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv.Program(), &actions, &attr, argv.Get(), environ);
    // The parent's write ends are closed next whether or not the spawn worked. While one stayed
    // open here, the read ends would never report end of stream, even after the child had gone.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
      ::close(outPipe[0]);
      ::close(errPipe[0]);
      return rc;
    }
    pid_ = pid;
    out_ = outPipe[0];
    err_ = errPipe[0];
    lastData_ = Clock::now();
    return 0;
  }

  // The decoder's source: stream bytes as they come, standard error drained
  // meanwhile. The idle limit counts from the last stream bytes.
  long ReadStream(char* buf, size_t n, uint32_t idleLimitMs) {
    for (;;) {
      if (out_ < 0) return 0;
      pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      const int count = err_ >= 0 ? 2 : 1;
      // At most one second at a time, so a poll that returns 0 only means another look at the
      // clock, not that the limit is over.
      const int wait = RemainingMs(idleLimitMs);
      if (wait == 0) {
        timedOut_ = true;
        return -1;
      }
      const int r = ::poll(fds, count, wait);
      if (r < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (r == 0) continue;  // the remaining time is checked above
      // Emptied while the stream is being read, since a reader blocked on a full error pipe would
      // send no more rows. These bytes do not move lastData_, so error output alone cannot hold
      // off the timeout.
      if (count == 2 && fds[1].revents != 0) DrainErrors();
      if (fds[0].revents != 0) {
        const ssize_t got = ::read(out_, buf, n);
        if (got < 0) {
          if (errno == EINTR || errno == EAGAIN) continue;
          return -1;
        }
        if (got == 0) {
          ::close(out_);
          out_ = -1;
          return 0;
        }
        lastData_ = Clock::now();
        return static_cast<long>(got);
      }
    }
  }

  // After the stream: the rest of standard error and the exit, both within
  // the idle limit; a reader still there then is ended.
  void Finish(uint32_t idleLimitMs) {
    // A reader still writing after the decoder gave up gets SIGPIPE from this close instead of
    // blocking on a full pipe.
    if (out_ >= 0) {
      ::close(out_);
      out_ = -1;
    }
    if (timedOut_) {
      Stop();
      return;
    }
    lastData_ = Clock::now();
    while (err_ >= 0) {
      const int wait = RemainingMs(idleLimitMs);
      if (wait == 0) {
        timedOut_ = true;
        break;
      }
      pollfd fd{err_, POLLIN, 0};
      const int r = ::poll(&fd, 1, wait);
      if (r < 0 && errno != EINTR) break;
      if (r > 0) DrainErrors();
    }
    while (pid_ > 0) {
      int status = 0;
      // Polled without blocking so the limit also holds for a reader that closed its pipes but
      // does not exit.
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = status;
        pid_ = -1;
        break;
      }
      // With the child not waitable, the pid is dropped so nothing signals it later; status_ stays
      // -1 and Run reports code -1.
      if (done < 0 && errno != EINTR) {
        pid_ = -1;
        break;
      }
      if (RemainingMs(idleLimitMs) == 0) {
        timedOut_ = true;
        ::kill(pid_, SIGKILL);
        Reap();
        break;
      }
      ::usleep(1000);
    }
  }

  // Ends the reader at once (the caller has what it wanted).
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Reap();
    }
  }

  bool TimedOut() const { return timedOut_; }
  // This and Signalled first rule out -1, which means no status was collected. ExitCode and Signal
  // mean something only after the matching test returned true.
  bool Exited() const { return status_ >= 0 && WIFEXITED(status_); }
  int ExitCode() const { return WEXITSTATUS(status_); }
  bool Signalled() const { return status_ >= 0 && WIFSIGNALED(status_); }
  int Signal() const { return WTERMSIG(status_); }

  // The last non-empty line of standard error, printable ASCII only.
  std::string LastErrorLine() const {
    size_t end = errors_.size();
    while (end > 0 &&
           (errors_[end - 1] == '\n' || errors_[end - 1] == '\r' || errors_[end - 1] == ' '))
      --end;
    size_t begin = errors_.rfind('\n', end == 0 ? 0 : end - 1);
    begin = begin == std::string::npos ? 0 : begin + 1;
    std::string line = errors_.substr(begin, std::min<size_t>(end - begin, 300));
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return line;
  }

 private:
  using Clock = std::chrono::steady_clock;

  int RemainingMs(uint32_t limitMs) const {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastData_).count();
    // Zero is kept for a spent limit. With 120000 allowed, 5000 spent gives 1000 and 119600 spent
    // gives 400.
    if (spent >= static_cast<long long>(limitMs)) return 0;
    return static_cast<int>(std::min<long long>(limitMs - spent, 1000));
  }

  void DrainErrors() {
    char buf[4096];
    const ssize_t got = ::read(err_, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // End of file or a real error closes the pipe, and err_ at -1 takes it out of both poll loops.
    if (got <= 0) {
      ::close(err_);
      err_ = -1;
      return;
    }
    errors_.append(buf, static_cast<size_t>(got));
    // Trimming waits until the text passes 8192 bytes and then keeps the last 4096, so not every
    // read has to shift the string. At 8300 bytes the first 4204 go.
    if (errors_.size() > 2 * kErrorTail) errors_.erase(0, errors_.size() - kErrorTail);
  }

  void Reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  int status_ = -1;
  bool timedOut_ = false;
  std::string errors_;
  Clock::time_point lastData_;
};

}  // namespace

bool LegacyMdbReader::ProgramFound() const {
  std::error_code ec;
  return !program_.empty() && fs::is_regular_file(program_, ec) &&
         ::access(program_.c_str(), X_OK) == 0;
}

std::string LegacyMdbReader::MissingText() {
  return std::string(kReaderName) + " не найдена (" + kLegacyMdbReaderProgram + ")";
}

LegacyMdbReader::LegacyMdbReader(fs::path program) : program_(std::move(program)) {
  if (program_.empty()) program_ = FindHelperProgram({}, kLegacyMdbReaderProgram);
}

LegacyMdbReader::~LegacyMdbReader() { Close(); }

bool LegacyMdbReader::Available() {
#ifdef ZR3_HAVE_MDB
  return true;
#else
  return false;
#endif
}

bool LegacyMdbReader::Open(const std::string& path, std::string& error) {
  // Done before any check, so a failed Open leaves the reader closed rather than on the previous
  // file.
  Close();
  if (!Available()) {
    error = "чтение файлов Access не поддерживается этой сборкой";
    return false;
  }
  // The reader opens the file for each table it reads: a process per
  // table, none for the open itself. What is checked here is what can be
  // told without the library.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = "файл не найден";
    return false;
  }
  if (!ProgramFound()) {
    error = MissingText();
    return false;
  }
  path_ = path;
  open_ = true;
  return true;
}

void LegacyMdbReader::Close() {
  open_ = false;
  path_.clear();
}

bool LegacyMdbReader::ReadTable(const std::string& table, std::vector<std::string>& columns,
                                const std::function<bool(std::vector<DbValue>&)>& onRow,
                                std::string& error, int64_t* rowCount) {
  columns.clear();
  if (!open_) {
    error = "файл не открыт";
    return false;
  }
  if (!Run({path_, table}, columns, onRow, error, rowCount)) return false;
  // The decoder accepts a good status with no column record before it, so Run can succeed without
  // a table; that is refused here.
  if (columns.empty()) {
    error = std::string("файл поврежден, ") + kReaderName + " передала неверные данные";
    return false;
  }
  return true;
}

bool LegacyMdbReader::Run(const std::vector<std::string>& arguments,
                          std::vector<std::string>& columns,
                          const std::function<bool(std::vector<DbValue>&)>& onRow,
                          std::string& error, int64_t* rowCount) {
  diagnostic_.clear();
  if (!ProgramFound()) {
    error = MissingText();
    return false;
  }
  ReaderChild child;
  if (const int e = child.Start(program_, arguments); e != 0) {
    error = std::string("не удалось запустить ") + "программу чтения файла Access (" +
            SystemErrorText(e) + ")";
    return false;
  }
  const uint32_t limit = idleLimitMs_;
  const LegacyStreamResult result =
      DecodeLegacyStream([&](char* buf, size_t n) { return child.ReadStream(buf, n, limit); },
                         columns, onRow, rowCount);
  if (result.kind == LegacyStreamResult::kStopped) {
    child.Stop();
    return true;
  }
  child.Finish(limit);
  const std::string damaged = std::string("файл поврежден, ") + kReaderName;
  if (child.TimedOut()) {
    error =
        damaged + " не отвечала " + std::to_string((limit + 999) / 1000) + " с и была остановлена";
  } else if (child.Signalled()) {
    error = damaged + " завершилась аварийно (сигнал " + std::to_string(child.Signal()) + ")";
  } else if (!child.Exited() || child.ExitCode() != 0) {
    error = damaged + " завершилась аварийно (код " +
            std::to_string(child.Exited() ? child.ExitCode() : -1) + ")";
  } else {
    switch (result.kind) {
      case LegacyStreamResult::kOk: return true;
      case LegacyStreamResult::kRefused: error = result.text; break;
      case LegacyStreamResult::kTruncated: error = damaged + " передала неполные данные"; break;
      case LegacyStreamResult::kMalformed:
        error = damaged + " передала неверные данные (" + result.text + ")";
        break;
      default:
        error = std::string("не удалось прочитать данные программы чтения файла Access");
        break;
    }
  }
  diagnostic_ = child.LastErrorLine();
  return false;
}

}  // namespace zr3
