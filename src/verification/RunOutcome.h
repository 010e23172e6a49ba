#pragma once
// How a verification run ended: the one value the station hands to the front
// end (IUserInterface::OnRunFinished), the console's session returns, and
// the console prints and turns into its exit code.
#include <filesystem>
#include <string>

namespace zr3 {

struct RunOutcome {
  bool completed = false;  // a verdict was reached and the run went to its end (task 0 gave 1)
  bool stored = false;     // the record is in the results file (read back)
  std::string serialText;  // empty when no calculator was identified
  std::string verdict;     // "ГОДЕН" / "НЕ ГОДЕН" of a completed run, else empty
  int storedIndex = 0;     // index of the stored row, 0 when none
  std::filesystem::path reportPath;  // the report written, empty when none
  std::string lastError;             // why the run ended as it did: the last message box of the run
                                     // that was no question (an error, a refusal, a notice), empty
                                     // when none (the console puts its own finding here)
  std::string finalStatus;  // the last status text ("Операция успешно завершена!", ...)
};

}  // namespace zr3
