#pragma once
// Helper programs started by the station (PDF converters, the registry
// exporter) and where they are found. A child gets an argument vector and
// is never started through a shell, so no path or value can change what is
// run.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zr3 {

struct ChildOutcome {
  bool started = false;   // the program could be started
  bool finished = false;  // it ended by itself within the time limit
  bool timedOut = false;  // it was still running at the limit and was ended
  // Processes it started were still running after it ended (they were ended).
  bool leftChildren = false;
  int exitCode = -1;       // when finished: its exit status (128 + signal when killed by one)
  std::string errorText;   // what it wrote on its standard error (when asked for)
  std::string outputText;  // what it wrote on its standard output (when asked for)
  int startError = 0;      // errno of a failed start

  // Ended by itself in time with status 0 and nothing of it left running.
  bool Succeeded() const { return finished && exitCode == 0 && !leftChildren; }
  // What went wrong, for a log line or a message (empty when it succeeded).
  std::string Problem(uint32_t timeoutMs) const;
};

struct ChildOptions {
  // 0: wait until the program ends, however long that takes.
  uint32_t timeoutMs = 0;
  // Keep what the child writes on standard error (else it goes to ours).
  bool captureErrors = false;
  // Keep what it writes on standard output (else it is discarded).
  bool captureOutput = false;
  // How long processes the child started may take to end after it did.
  uint32_t lingerMs = 1000;
};

// Runs program with the arguments (argv[0] is the program path) and waits.
// Standard input is /dev/null and standard output is discarded unless kept,
// so a child never mixes its lines into the station's own output. The child
// leads a process group of its own: at the time limit the whole group is
// ended, and whatever of the group still runs once the child has ended (and
// the linger time has passed) is ended too and counted as a fault. The wait
// is real time, whatever clock the rest of the process runs on: the child
// lives outside it.
ChildOutcome RunChildProcess(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments,
                             const ChildOptions& options = {});

// The argument vector of an exec: the program path, the arguments, a null
// pointer. It owns its strings, so `Get()` stays valid while it lives.
class ExecArguments {
 public:
  ExecArguments(const std::filesystem::path& program, const std::vector<std::string>& arguments);
  const char* Program() const { return strings_.front().c_str(); }
  char* const* Get() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// Folder of the running executable (empty when it cannot be told).
std::filesystem::path ExecutableDir();

// A helper program by its path relative to the program directory, e.g.
// "Service/PDF/HTMLtoPDFConverter": the program directory first, then the
// folder of the running executable, so a build tree and an installed program
// both work. Empty when neither holds an executable file of that name.
std::filesystem::path FindHelperProgram(const std::filesystem::path& programDir,
                                        const std::filesystem::path& relative);

}  // namespace zr3
