#pragma once
// The built zr3-vestora started as a real process: an argument vector, its
// own environment, stdout and stderr kept apart, stdin from /dev/null or
// from a real pseudo-terminal whose input is typed in advance.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

namespace zr3::test {

inline const std::filesystem::path kConsoleProgram =
    std::filesystem::path(ZR3_BINARY_DIR) / "zr3-vestora";

struct ProcessOutcome {
  int code = -1;
  std::string out, err;
};

struct ProcessInput {
  bool terminal = false;                   // stdin is a pty
  std::string typed;                       // what the operator types (terminal only)
  std::map<std::string, std::string> env;  // set or override ("" removes)
};

inline ProcessOutcome RunConsole(const std::vector<std::string>& args,
                                 const ProcessInput& in = {}) {
  TempDir io;
  const std::string outPath = (io / "out").string(), errPath = (io / "err").string();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int master = -1, slave = -1;
  if (in.terminal) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
    posix_spawn_file_actions_adddup2(&fa, slave, 0);
    posix_spawn_file_actions_addclose(&fa, master);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  std::vector<std::string> all{kConsoleProgram.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    const size_t eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : in.env) {
    if (v.empty())
      env.erase(k);
    else
      env[k] = v;
  }
  std::vector<std::string> envText;
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Typed ahead: the terminal's line discipline holds the lines until the
  // program reads them, one question after the other.
  if (in.terminal && !in.typed.empty()) {
    [[maybe_unused]] ssize_t n = ::write(master, in.typed.data(), in.typed.size());
  }
  ProcessOutcome r;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
    if (slave >= 0) ::close(slave);
    slave = -1;
    int status = 0;
    // The echo of the terminal is read away so that it never fills up.
    while (waitpid(pid, &status, master >= 0 ? WNOHANG : 0) == 0) {
      char buf[4096];
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0 && ::read(master, buf, sizeof buf) <= 0) {
        waitpid(pid, &status, 0);
        break;
      }
    }
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&fa);
  if (slave >= 0) ::close(slave);
  if (master >= 0) ::close(master);
  r.out = ReadFileBytes(outPath);
  r.err = ReadFileBytes(errPath);
  return r;
}

}  // namespace zr3::test
