// Helper programs with their time limit: what they started ends with them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "app/ChildProcess.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

fs::path Script(const test::TempDir& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir / name;
  test::WriteFileBytes(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// The process whose id the script wrote into the file is gone (a zombie
// left to its reaper counts as gone).
bool Gone(const fs::path& pidFile) {
  const std::string text = test::ReadFileBytes(pidFile);
  if (text.empty()) return false;
  const pid_t pid = static_cast<pid_t>(std::stol(text));
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  const std::string stat = test::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST(ChildProcess, OutcomesAndWhatTheChildLeavesBehind) {
  struct Case {
    const char* name;
    const char* body;
    bool succeeded, timedOut, leftChildren;
    int exitCode;
  } cases[] = {
      {"clean", "echo said; echo complaint >&2; exit 0\n", true, false, false, 0},
      {"failure status", "exit 3\n", false, false, false, 3},
      {"killed by a signal", "kill -9 $$\n", false, false, false, 128 + SIGKILL},
      {"sleeps past the limit", "echo $$ > \"$1\"; sleep 30\n", false, true, false, -1},
      // The timed-out program's own child must not live on.
      {"child of a timed-out program", "sleep 30 & echo $! > \"$1\"; sleep 30\n", false, true,
       false, -1},
      {"leaves a child running", "sleep 30 & echo $! > \"$1\"; exit 0\n", false, false, true, 0},
      // A child that ends soon after the program is no fault.
      {"child ends within the linger time", "(sleep 0.1; echo done) & echo $! > \"$1\"; exit 0\n",
       true, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path pidFile = dir / "pid";
    ChildOptions options;
    options.timeoutMs = 400;
    options.lingerMs = 600;
    options.captureErrors = true;
    options.captureOutput = true;
    const ChildOutcome r =
        RunChildProcess(Script(dir, "p.sh", c.body), {pidFile.string()}, options);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.Succeeded(), c.succeeded);
    EXPECT_EQ(r.timedOut, c.timedOut);
    EXPECT_EQ(r.leftChildren, c.leftChildren);
    if (!c.timedOut) EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.Problem(options.timeoutMs).empty(), c.succeeded) << r.Problem(options.timeoutMs);
    if (fs::exists(pidFile)) EXPECT_TRUE(Gone(pidFile)) << test::ReadFileBytes(pidFile);
    if (std::string(c.name) == "clean") {
      EXPECT_EQ(r.outputText, "said\n");
      EXPECT_EQ(r.errorText, "complaint\n");
    }
  }
}

TEST(ChildProcess, ProgramThatCannotStart) {
  const ChildOutcome r = RunChildProcess("/nonexistent/program", {});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.Succeeded());
  EXPECT_NE(r.startError, 0);
  EXPECT_FALSE(r.Problem(0).empty());
}

}  // namespace
}  // namespace zr3
