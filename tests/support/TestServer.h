// The throw-away MariaDB server of the suite (tests/proddb/mariadb.sh): its
// folder, the script's commands and what the script leaves there.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace zr3::test {

inline const std::string kServerDir = std::string(ZR3_BINARY_DIR) + "/tests/mariadb";
inline const std::string kServerScript = std::string(ZR3_SOURCE_DIR) + "/tests/proddb/mariadb.sh";

// The first line of a file the script wrote (port, password, mysqld.pid).
inline std::string ServerFileLine(const std::string& path) {
  std::ifstream f(path);
  std::string s;
  std::getline(f, s);
  return s;
}

// mariadb.sh COMMAND DIR; its exit status, -1 when it did not run.
inline int RunServerScript(const std::string& command, const std::string& dir = kServerDir) {
  std::string a0 = "bash", a1 = kServerScript, a2 = command, a3 = dir;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "bash", nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline unsigned ServerPort(const std::string& dir = kServerDir) {
  return static_cast<unsigned>(std::stoul(ServerFileLine(dir + "/port")));
}
inline std::string ServerPassword(const std::string& dir = kServerDir) {
  return ServerFileLine(dir + "/password");
}

// Without the ctest fixture (a test program run by hand) the suite's server
// is started here and stopped again at the end.
class SuiteServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!std::filesystem::exists(kServerDir + "/password")) {
      startedHere_ = true;
      ASSERT_EQ(RunServerScript("start"), 0);
    }
  }
  void TearDown() override {
    if (startedHere_) RunServerScript("stop");
  }

 private:
  bool startedHere_ = false;
};

}  // namespace zr3::test
