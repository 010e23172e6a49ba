#pragma once
// One whole verification in real time: zr3-sim serves the calculator (HID
// socket) and the stand (pty), zr3-vestora verifies it headless. Both are
// started as processes with argument vectors; every wait is bounded and a
// run that overstays its limit has both processes killed.
// Header-only so the benchmark can run the very same thing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Cp1251.h"

extern char** environ;

namespace zr3::realtime {

namespace fs = std::filesystem;

struct RunSpec {
  fs::path vestora;  // the zr3-vestora program
  fs::path sim;      // the zr3-sim program
  int model = 0;     // 0: no current points, the shortest run
  std::string platform = "0x0500";
  std::string serial = "10000001";
  std::string verifier = "Иванов И.И.";
  int comPort = 7;         // any number; settings.ini maps it to the pty link
  int limitSeconds = 240;  // the whole run, start of zr3-sim to exit of zr3-vestora
  // The stand served over TCP on loopback (a free port zr3-sim picks) and
  // the COM port mapped to tcp:127.0.0.1:PORT, instead of the pty.
  bool standOverTcp = false;
  std::string standScenario;  // e.g. "stand-vanish"; empty: a sound stand
};

struct RunResult {
  std::string failure;  // why the run could not be done; empty when it was
  int exitCode = -1;    // zr3-vestora's; 128 + signal when killed
  bool timedOut = false;
  int simExitCode = -1;    // zr3-sim's after SIGTERM
  double wallSeconds = 0;  // start of zr3-vestora to its exit
  std::string out, err;    // zr3-vestora's output (UTF-8)
  fs::path home, log;
};

inline std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Starts `program` with `args`, stdin from /dev/null, stdout/stderr to files.
inline pid_t Spawn(const fs::path& program, const std::vector<std::string>& args,
                   const fs::path& outFile, const fs::path& errFile,
                   const std::vector<std::string>& extraEnv) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The inherited environment, with the extra variables replacing any of the same name.
  std::vector<std::string> env(extraEnv);
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (const auto& x : extraEnv)
      if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Waits for `pid` until `deadline`; its exit code (128 + signal when killed by
// one), or -1 when it is still running at the deadline.
inline int WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline void KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// settings.ini of the home folder: the stand's COM port, mapped to the pty
// link or to tcp:HOST:PORT.
inline std::string SettingsText(int comPort, const std::string& standPath) {
  const std::string n = std::to_string(comPort);
  return cp1251::FromUtf8("[Settings\\Common]\r\nComPln5=" + n + "\r\n[Settings\\Ports]\r\nCOM" +
                          n + "=" + standPath + "\r\n");
}

// "tcp:127.0.0.1:PORT" as zr3-sim announced it on its first line, or empty.
inline std::string AnnouncedTcpStand(const std::string& simOut) {
  const size_t at = simOut.find("tcp:");
  if (at == std::string::npos) return {};
  size_t end = at + 4;
  while (end < simOut.size() && (std::isdigit(static_cast<unsigned char>(simOut[end])) ||
                                 simOut[end] == '.' || simOut[end] == ':'))
    ++end;
  const std::string text = simOut.substr(at, end - at);
  return text.rfind(':') > 4 ? text : std::string();
}

// The whole run in `dir` (an empty folder the caller owns).
inline RunResult RunVerification(const fs::path& dir, const RunSpec& spec) {
  using clock = std::chrono::steady_clock;
  RunResult r;
  const auto deadline = clock::now() + std::chrono::seconds(spec.limitSeconds);
  const fs::path hidDir = dir / "hid", link = dir / "pln5";
  r.home = dir / "home";
  r.log = dir / "run.log";
  std::error_code ec;
  fs::create_directories(r.home, ec);
  if (ec) {
    r.failure = "cannot prepare the home folder " + r.home.string();
    return r;
  }

  std::vector<std::string> simArgs{"--hid-dir",  hidDir.string(),
                                   "--model",    std::to_string(spec.model),
                                   "--platform", spec.platform,
                                   "--serial",   spec.serial};
  if (spec.standOverTcp) {
    simArgs.insert(simArgs.end(), {"--stand-tcp", "127.0.0.1:0"});
  } else {
    simArgs.insert(simArgs.end(), {"--stand-link", link.string()});
  }
  if (!spec.standScenario.empty())
    simArgs.insert(simArgs.end(), {"--scenario", spec.standScenario});
  const pid_t sim = Spawn(spec.sim, simArgs, dir / "sim.out", dir / "sim.err", {});
  if (sim <= 0) {
    r.failure = "cannot start " + spec.sim.string();
    return r;
  }
  const fs::path socketPath = hidDir / ("zr3-" + spec.serial + ".sock");
  auto standUp = [&] {
    return spec.standOverTcp ? !AnnouncedTcpStand(ReadBytes(dir / "sim.out")).empty()
                             : fs::is_symlink(link, ec);
  };
  const auto upBy = std::min(deadline, clock::now() + std::chrono::seconds(10));
  while (!(fs::is_socket(socketPath, ec) && standUp()) && clock::now() < upBy &&
         WaitUntil(sim, clock::now()) == -1)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!fs::is_socket(socketPath, ec) || !standUp()) {
    KillAndReap(sim);
    r.failure = "zr3-sim did not come up: " + ReadBytes(dir / "sim.err");
    return r;
  }
  const std::string standPath =
      spec.standOverTcp ? AnnouncedTcpStand(ReadBytes(dir / "sim.out")) : link.string();
  if (!WriteBytes(r.home / "settings.ini", SettingsText(spec.comPort, standPath))) {
    KillAndReap(sim);
    r.failure = "cannot write " + (r.home / "settings.ini").string();
    return r;
  }

  const auto started = clock::now();
  const pid_t vestora = Spawn(spec.vestora,
                              {"--headless", "--home", r.home.string(), "--yes", "--verifier",
                               spec.verifier, "--log", r.log.string(), "verify"},
                              dir / "out", dir / "err", {"ZR3_HID_SIM_DIR=" + hidDir.string()});
  if (vestora <= 0) {
    KillAndReap(sim);
    r.failure = "cannot start " + spec.vestora.string();
    return r;
  }
  r.exitCode = WaitUntil(vestora, deadline);
  r.wallSeconds = std::chrono::duration<double>(clock::now() - started).count();
  if (r.exitCode == -1) {
    r.timedOut = true;
    KillAndReap(vestora);
    r.exitCode = 128 + SIGKILL;
  }

  kill(sim, SIGTERM);
  r.simExitCode = WaitUntil(sim, clock::now() + std::chrono::seconds(10));
  if (r.simExitCode == -1) KillAndReap(sim);
  r.out = ReadBytes(dir / "out");
  r.err = ReadBytes(dir / "err");
  return r;
}

// The value after "<key>: " on a line of its own, or empty.
inline std::string Field(const std::string& out, const std::string& key) {
  std::istringstream in(out);
  std::string line, value;
  while (std::getline(in, line))
    if (line.rfind(key + ": ", 0) == 0) value = line.substr(key.size() + 2);
  return value;
}

// The waits the run announced ("Ожидание X сек."), as slept: a wait of T ms
// in steps of S ms is T / S + 1 sleeps of S ms each.
struct Waits {
  int count = 0;
  double nominalSeconds = 0;
  double sleptSeconds = 0;
};

inline Waits AnnouncedWaits(const std::string& out, unsigned stepMs = 500) {
  Waits w;
  std::istringstream in(out);
  std::string line;
  const std::string prefix = "Ожидание ";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    const double seconds = std::strtod(line.c_str() + prefix.size(), nullptr);
    if (seconds <= 0) continue;
    const unsigned totalMs = static_cast<unsigned>(seconds * 1000 + 0.5);
    ++w.count;
    w.nominalSeconds += totalMs * 0.001;
    w.sleptSeconds += (totalMs / stepMs + 1) * stepMs * 0.001;
  }
  return w;
}

}  // namespace zr3::realtime
