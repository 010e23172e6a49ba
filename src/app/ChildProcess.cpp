/*
 * Starts helper programs with posix_spawn, waits for them by polling and finds them on disk.
 * RunChildProcess() builds the argument vector, redirects the child's streams, then loops until
 * the child ends or its time is up. Captured error output travels through a temporary file, which
 * is read and removed once the wait is over.
 */
#include "app/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/Clock.h"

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

}  // namespace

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
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string errorPath;
  if (options.captureErrors) {
    // mkstemp writes the final name into this buffer. If it fails, errorPath stays empty and the
    // child keeps our standard error.
    std::string pattern = (fs::temp_directory_path() / "zr3-child-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) {
      ::close(fd);
      errorPath = pattern;
      posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_TRUNC, 0);
    }
  }
  pid_t pid = -1;
  // Returns the error number directly instead of setting errno. The path is used as given, without
  // a PATH search.
  const int rc = ::posix_spawn(&pid, argv.Program(), &actions, nullptr, argv.Get(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    outcome.startError = rc;
    if (!errorPath.empty()) ::unlink(errorPath.c_str());
    return outcome;
  }
  outcome.started = true;

  IClock& clock = RealClock::Instance();
  const uint64_t start = clock.TickMs();
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      outcome.finished = true;
      outcome.exitCode = DecodeStatus(status);
      break;
    }
    // With any other error the status cannot be had, so finished and timedOut both stay false.
    if (done < 0 && errno != EINTR) break;
    if (options.timeoutMs != 0 && clock.TickMs() - start >= options.timeoutMs) {
      ::kill(pid, SIGKILL);
      // A blocking wait collects the killed child, which would otherwise remain as a zombie;
      // exitCode keeps its -1.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      outcome.timedOut = true;
      break;
    }
    clock.SleepMs(10);
  }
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
