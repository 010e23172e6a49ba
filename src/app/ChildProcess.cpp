#include "app/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "app/Clock.h"
#include "app/StringFormat.h"

extern char** environ;

namespace zr3 {

namespace fs = std::filesystem;

namespace {

// A child killed by SIGKILL (9) gives 137, as a shell would report it.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Keeps at most 1 MiB: 256 full blocks of 4096 bytes, after which the next block is dropped. A
// file that cannot be opened gives an empty text.
std::string ReadAndRemove(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20))
      text.append(buf, n);
    std::fclose(f);
  }
  ::unlink(path.c_str());
  return text;
}

// A file in the temporary folder the child's stream goes to (empty when none
// could be made).
std::string CaptureFile() {
  std::error_code ec;
  fs::path folder = fs::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  std::string pattern = (folder / "zr3-child-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return {};
  ::close(fd);
  return pattern;
}

// A process of the group other than a zombie is still there. Zombies are
// left to whoever reaps them: they run nothing any more.
bool GroupRuns(pid_t group) {
  if (::kill(-group, 0) != 0 && errno == ESRCH) return false;
  DIR* proc = ::opendir("/proc");
  if (!proc) return true;
  bool runs = false;
  while (dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
    FILE* f = std::fopen(path, "r");
    if (!f) continue;
    char buf[512];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // "pid (name) state ppid pgrp ...": the name may hold anything, so the
    // fields are read after its last parenthesis.
    const char* close = std::strrchr(buf, ')');
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (close && std::sscanf(close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == group &&
        state != 'Z' && state != 'X') {
      runs = true;
      break;
    }
  }
  ::closedir(proc);
  return runs;
}

int OpenProcessHandle(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

// Waits up to ms for the child to end (sooner is fine: the caller checks).
void WaitForEnd(int handle, uint32_t ms) {
  if (handle >= 0) {
    pollfd p{handle, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min<uint32_t>(ms, 1000)));
  } else {
    RealClock::Instance().SleepMs(std::min<uint32_t>(ms, 5));
  }
}

// Ends every process of the group and waits (bounded) until none runs.
void EndGroup(pid_t group) {
  ::kill(-group, SIGKILL);
  IClock& clock = RealClock::Instance();
  const uint64_t start = clock.TickMs();
  while (GroupRuns(group) && clock.TickMs() - start < 2000) clock.SleepMs(1);
}

}  // namespace

std::string ChildOutcome::Problem(uint32_t timeoutMs) const {
  if (!started) return gFormat("не запускается: %s", std::strerror(startError));
  if (timedOut) return gFormat("нет результата за %u с", timeoutMs / 1000);
  if (leftChildren) return "после завершения остались работающие процессы";
  if (!finished) return "ожидание завершения прервано";
  if (exitCode != 0) return gFormat("код завершения %d", exitCode);
  return {};
}

ExecArguments::ExecArguments(const fs::path& program, const std::vector<std::string>& arguments) {
  strings_.push_back(program.string());
  strings_.insert(strings_.end(), arguments.begin(), arguments.end());
  // Pointers are taken only after the last string is stored, because growth of strings_ could move
  // the characters they point to.
  for (std::string& a : strings_) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
}

ChildOutcome RunChildProcess(const fs::path& program, const std::vector<std::string>& arguments,
                             const ChildOptions& options) {
  ChildOutcome outcome;
  ExecArguments argv(program, arguments);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string outputPath, errorPath;
  if (options.captureOutput) outputPath = CaptureFile();
  posix_spawn_file_actions_addopen(&actions, 1,
                                   outputPath.empty() ? "/dev/null" : outputPath.c_str(),
                                   O_WRONLY | O_TRUNC, 0);
  if (options.captureErrors) {
    errorPath = CaptureFile();
    if (!errorPath.empty())
      posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_TRUNC, 0);
  }
  // A group of its own, so that the child and everything it starts can be
  // ended together; signals as a fresh process has them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv.Program(), &actions, &attributes, argv.Get(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    outcome.startError = rc;
    if (!outputPath.empty()) ::unlink(outputPath.c_str());
    if (!errorPath.empty()) ::unlink(errorPath.c_str());
    return outcome;
  }
  outcome.started = true;

  IClock& clock = RealClock::Instance();
  const uint64_t start = clock.TickMs();
  const int handle = OpenProcessHandle(pid);
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      outcome.finished = true;
      outcome.exitCode = DecodeStatus(status);
      break;
    }
    if (done < 0 && errno != EINTR) break;
    uint32_t wait = 1000;
    if (options.timeoutMs != 0) {
      const uint64_t spent = clock.TickMs() - start;
      if (spent >= options.timeoutMs) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        EndGroup(pid);
        outcome.timedOut = true;
        break;
      }
      wait = static_cast<uint32_t>(std::min<uint64_t>(wait, options.timeoutMs - spent));
    }
    WaitForEnd(handle, wait);
  }
  if (handle >= 0) ::close(handle);

  if (outcome.finished && GroupRuns(pid)) {
    // What it started may still be shutting down; what still runs after the
    // linger time is ended and counted against it.
    const uint64_t ended = clock.TickMs();
    while (GroupRuns(pid)) {
      if (clock.TickMs() - ended >= options.lingerMs) {
        EndGroup(pid);
        outcome.leftChildren = true;
        break;
      }
      clock.SleepMs(2);
    }
  }
  if (!outputPath.empty()) outcome.outputText = ReadAndRemove(outputPath);
  if (!errorPath.empty()) outcome.errorText = ReadAndRemove(errorPath);
  return outcome;
}

fs::path ExecutableDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

fs::path FindHelperProgram(const fs::path& programDir, const fs::path& relative) {
  for (const fs::path& base : {programDir, ExecutableDir()}) {
    // An empty base would make the candidate relative to the current directory.
    if (base.empty()) continue;
    const fs::path candidate = base / relative;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

}  // namespace zr3
