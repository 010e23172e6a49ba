// zr3-sim as a program: started, found by its HID socket and stand link,
// talked to through the pty, stopped with SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "StandTestSupport.h"
#include "support/TestSupport.h"

// These tests run the simulator as a child process and judge it from outside: by its exit code,
// its output, and the socket, link or TCP port it offers. Spawn starts it, bounded polling waits
// until it is up, and WaitExit collects it after SIGTERM or a refusal. The fixture's pid names the
// child still to be cleaned up, so tests reset it to -1 once WaitExit has reaped the process. The
// exit codes expected are 0 for a normal end, 1 for a path or port already in use and 2 for bad
// options.
extern char** environ;

namespace zr3 {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = ZR3_BINARY_DIR "/sim/zr3-sim";

// Starts the program with `args`; its stdout goes to `out` (a pipe) when given.
pid_t Spawn(const std::vector<std::string>& args, int* out) {
  // The array borrows the strings of kProgram and args, which outlive the call, and must end with
  // a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(kProgram.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeFds[2] = {-1, -1};
  // Without a pipe, wanted or obtained, stdout goes to /dev/null and a caller that asked for one
  // gets -1.
  if (out && pipe(pipeFds) == 0) {
    // In the child the write end becomes stdout, and the read end, which belongs to the parent, is
    // closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting -1, so any nonzero result is turned
  // into pid -1.
  if (posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end, or ReadAll would never see the end of the
  // stream.
  if (pipeFds[1] >= 0) close(pipeFds[1]);
  if (out) *out = pipeFds[0];
  return pid;
}

// Waits for the child, at most `ms`; its exit code, or -1 (still running or
// killed by a signal).
int WaitExit(pid_t pid, int ms) {
  // The child is checked before each sleep, so even `ms` 0 checks once. A successful waitpid reaps
  // the child, after which its pid must not be used again.
  for (int waited = 0; waited <= ms; waited += 20) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// Blocks until every write end of the pipe is closed, which normally means the program has ended.
// It takes over `fd` and closes it.
std::string ReadAll(int fd) {
  std::string text;
  char buf[1024];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

// The first line a simulated HID device sends on a fresh connection.
std::string IdentityLine(const fs::path& socketPath) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  std::string line;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    char c = 0;
    pollfd p{fd, POLLIN, 0};
    // Reading stops at the line end, after 4096 characters, at end of stream, or when nothing
    // comes for 2 s. A failed connection gives an empty line.
    while (line.size() < 4096 && poll(&p, 1, 2000) > 0 && read(fd, &c, 1) == 1 && c != '\n')
      line.push_back(c);
  }
  close(fd);
  return line;
}

class SimProgram : public ::testing::Test {
 protected:
  void TearDown() override {
    // A failed assertion leaves a test early with the child still running, so it is killed and
    // reaped here.
    if (pid > 0 && WaitExit(pid, 0) == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  test::TempDir dir;
  pid_t pid = -1;
};

TEST_F(SimProgram, ServesBothDevicesUntilTerminated) {
  ASSERT_TRUE(fs::exists(kProgram)) << kProgram;
  const fs::path hidDir = dir / "hid";
  const fs::path link = dir / "pln5";
  pid = Spawn({"--hid-dir", hidDir.string(), "--stand-link", link.string(), "--serial", "12345678",
               "--model", "3"},
              nullptr);
  ASSERT_GT(pid, 0);

  // Both appear once the program is up (bounded wait).
  const fs::path socketPath = hidDir / "zr3-12345678.sock";
  for (int waited = 0; waited < 10000; waited += 20) {
    // The two may appear in either order, so both are awaited.
    if (fs::is_socket(socketPath) && fs::is_symlink(link)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::is_socket(socketPath));
  ASSERT_TRUE(fs::is_symlink(link));

  const std::string id = IdentityLine(socketPath);
  EXPECT_NE(id.find("\"vendor_id\":8263"), std::string::npos) << id;
  EXPECT_NE(id.find("12345678"), std::string::npos) << id;

  {
    // The block ends the stand object and the port mapping before the program is told to stop. The
    // mapping is declared first and therefore goes last.
    test::ScopedPortPath path(link.string());
    test::StandWindow window;
    CPln5 stand;
    test::AttachStand(stand, window, nullptr);
    stand.m_TransmitChanel.m_RawGap = 50;
    EXPECT_TRUE(stand.Search());
    EXPECT_TRUE(stand.SetR(125.8));
    EXPECT_FALSE(stand.SetR(100.0));
  }

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitExit(pid, 10000), 0);
  pid = -1;
  // symlink_status looks at the entry itself, so a leftover link is noticed even when its target
  // is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(SimProgram, RefusesAPathAnotherRunningSimulatorServes) {
  ASSERT_TRUE(fs::exists(kProgram)) << kProgram;
  const fs::path hidDir = dir / "hid";
  const fs::path link = dir / "pln5";
  pid = Spawn({"--hid-dir", hidDir.string(), "--stand-link", link.string(), "--serial", "12345678"},
              nullptr);
  ASSERT_GT(pid, 0);
  const fs::path socketPath = hidDir / "zr3-12345678.sock";
  for (int waited = 0; waited < 10000; waited += 20) {
    if (fs::is_socket(socketPath) && fs::is_symlink(link)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::is_symlink(link));
  const fs::path ptyOfFirst = fs::read_symlink(link);

  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"same socket",
       {"--hid-dir", hidDir.string(), "--stand-link", (dir / "other").string(), "--serial",
        "12345678"}},
      {"same link",
       {"--hid-dir", (dir / "hid2").string(), "--stand-link", link.string(), "--serial",
        "87654321"}},
  };
  for (const Case& c : cases) {
    const pid_t second = Spawn(c.args, nullptr);
    ASSERT_GT(second, 0);
    const int code = WaitExit(second, 10000);
    if (code == -1) {
      kill(second, SIGKILL);
      waitpid(second, nullptr, 0);
    }
    EXPECT_EQ(code, 1) << c.name;
    // The first one still serves both.
    EXPECT_EQ(fs::read_symlink(link), ptyOfFirst) << c.name;
    EXPECT_NE(IdentityLine(socketPath).find("12345678"), std::string::npos) << c.name;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "other")));

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitExit(pid, 10000), 0);
  pid = -1;
  // Once it has stopped, the paths are free again.
  pid = Spawn({"--hid-dir", hidDir.string(), "--stand-link", link.string(), "--serial", "12345678"},
              nullptr);
  ASSERT_GT(pid, 0);
  for (int waited = 0; waited < 10000 && !fs::is_symlink(link); waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(SimProgram, ListsScenariosOfBothDevices) {
  ASSERT_TRUE(fs::exists(kProgram)) << kProgram;
  int out = -1;
  pid = Spawn({"--list-scenarios"}, &out);
  ASSERT_GT(pid, 0);
  const std::string text = ReadAll(out);
  EXPECT_EQ(WaitExit(pid, 10000), 0);
  pid = -1;
  for (const char* name : {"sound", "silence", "disappear", "stand-silent", "stand-no-ok",
                           "stand-no-echo", "stand-vanish", "stand-falls-silent"})
    EXPECT_NE(text.find(name), std::string::npos) << name;
}

TEST_F(SimProgram, BadOptionsExitWithTwo) {
  ASSERT_TRUE(fs::exists(kProgram)) << kProgram;
  const std::string h = (dir / "hid").string(), l = (dir / "pln5").string();
  const std::vector<std::vector<std::string>> cases = {
      {"--stand-link", l},
      {"--hid-dir", h},
      {"--hid-dir", h, "--stand-link", l, "--model", "6"},
      {"--hid-dir", h, "--stand-link", l, "--platform", "0x0400", "--model", "5"},
      {"--hid-dir", h, "--stand-link", l, "--firmware", "0x10000"},
      {"--hid-dir", h, "--stand-link", l, "--serial", "12a"},
      {"--hid-dir", h, "--stand-link", l, "--hid-name", "sub/calc.sock"},
      {"--hid-dir", h, "--stand-link", l, "--hid-name", ".."},
      {"--hid-dir", h, "--stand-link", l, "--calibration", "open"},
      {"--hid-dir", h, "--stand-link", l, "--checksum", "maybe"},
      {"--hid-dir", h, "--stand-link", l, "--scenario", "no-such-thing"},
      {"--hid-dir", h, "--stand-link", l, "--scenario", "stand-silent", "--scenario",
       "stand-no-ok"},
      {"--hid-dir", h, "--stand-link", l, "--bogus", "1"},
      {"--hid-dir", h, "--stand-link"},
      {"--hid-dir", h, "--stand-tcp", "host:1"},
      {"--hid-dir", h, "--stand-tcp", "70000"},
  };
  for (const auto& args : cases) {
    pid = Spawn(args, nullptr);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitExit(pid, 10000), 2) << args.back();
    pid = -1;
  }
  EXPECT_FALSE(fs::exists(dir / "hid"));  // nothing was created
}

// The first line the program prints, read as it comes (bounded).
std::string FirstLine(int fd) {
  std::string line;
  char c = 0;
  pollfd p{fd, POLLIN, 0};
  // Single-byte reads take nothing beyond the line end. Unlike ReadAll, this leaves `fd` open,
  // because the program is still running and may write more.
  while (line.size() < 4096 && poll(&p, 1, 10000) > 0 && read(fd, &c, 1) == 1 && c != '\n')
    line.push_back(c);
  return line;
}

TEST_F(SimProgram, ServesTheStandOverTcp) {
  ASSERT_TRUE(fs::exists(kProgram)) << kProgram;
  int out = -1;
  pid = Spawn({"--hid-dir", (dir / "hid").string(), "--stand-tcp", "0"}, &out);
  ASSERT_GT(pid, 0);
  const std::string line = FirstLine(out);
  // With port 0 the system chooses, so the printed line is the only way to learn the number.
  const size_t at = line.find("стенд tcp:127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << line;
  // find and strlen both count bytes, so the sum lands on the first digit even with Cyrillic
  // letters in the text. Without digits atoi gives 0, which the next check rejects.
  const int port = std::atoi(line.c_str() + at + std::strlen("стенд tcp:127.0.0.1:"));
  ASSERT_GT(port, 0) << line;
  {
    const std::string path = "tcp:127.0.0.1:" + std::to_string(port);
    test::ScopedPortPath portPath(path);
    test::StandWindow window;
    CPln5 stand;
    test::AttachStand(stand, window, nullptr);
    stand.m_TransmitChanel.m_RawGap = 50;
    EXPECT_TRUE(stand.Search());
    EXPECT_TRUE(stand.SetR(125.8));
  }
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitExit(pid, 10000), 0);
  pid = -1;
  close(out);
}

// Simulators that serve their stands over TCP only hold no link path: two of
// them, each with its own socket folder, run side by side.
TEST_F(SimProgram, TcpStandsOfTwoSimulatorsRunSideBySide) {
  ASSERT_TRUE(fs::exists(kProgram)) << kProgram;
  int out = -1, secondOut = -1;
  pid = Spawn({"--hid-dir", (dir / "hid").string(), "--stand-tcp", "0"}, &out);
  ASSERT_GT(pid, 0);
  EXPECT_NE(FirstLine(out).find("стенд tcp:127.0.0.1:"), std::string::npos);
  const pid_t second =
      Spawn({"--hid-dir", (dir / "hid2").string(), "--stand-tcp", "0"}, &secondOut);
  ASSERT_GT(second, 0);
  EXPECT_NE(FirstLine(secondOut).find("стенд tcp:127.0.0.1:"), std::string::npos);
  for (const pid_t p : {second, pid}) {
    ASSERT_EQ(kill(p, SIGTERM), 0);
    EXPECT_EQ(WaitExit(p, 10000), 0);
  }
  pid = -1;
  close(out);
  close(secondOut);
}

TEST_F(SimProgram, StandOverTcpRefusesATakenPort) {
  ASSERT_TRUE(fs::exists(kProgram)) << kProgram;
  const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t len = sizeof a;
  getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);
  pid =
      Spawn({"--hid-dir", (dir / "hid").string(), "--stand-tcp", std::to_string(ntohs(a.sin_port))},
            nullptr);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitExit(pid, 10000), 1);
  pid = -1;
  close(taken);
}

}  // namespace
}  // namespace zr3
