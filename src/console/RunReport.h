#pragma once
// What the console prints of a run and how its log file reads: which log
// lines each output level shows, operator texts without internal names, the
// dated log-file lines with a separator per run, the out-of-range table of a
// point, the final lines and the exit code of a run.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/SystemTime.h"
#include "app/UserInterface.h"
#include "reports/OutOfRangeEntry.h"
#include "reports/Protocol.h"
#include "verification/RunOutcome.h"

namespace zr3 {

enum class OutputLevel { kQuiet = 0, kNormal = 1, kVerbose = 2 };

enum class LogLineKind {
  kStep,      // what the run does: shown by default
  kExchange,  // one transmitted or received block ("Прибор(0064) USB Out ->: ...")
  kInternal,  // notes for the exchange monitor that name internal messages
};
LogLineKind ClassifyLogLine(std::string_view text);

// The text as the operator reads it: an error that names an internal
// function ("Ошибка выполнения CTransmitChanel::Connect!") says what failed
// instead; other texts are unchanged. The log file keeps the original.
std::string OperatorText(std::string_view text);

// Whether a text says why a run ended early: a message box that is no
// instruction to the operator (connecting the connectors), or a log line of
// an error, a refusal or a stop.
bool IsRunProblemText(std::string_view text, bool messageBox);

// "dd.mm.yyyy hh:mm:ss " before every line of `text` ("\n" separated).
std::string DatedLines(const SystemTime& t, std::string_view text);
// The separator a log file gets before each run.
std::string RunSeparator(const std::string& title);

// The out-of-range values of one point as a short aligned table.
std::vector<std::string> OutOfRangeTable(const std::vector<OutOfRangeEntry>& entries, int pass);

// The outcome of one verify command: the run's, with the reason why it
// ended early as the console tells it. `consoleProblem`: the last problem
// the console saw (a message box or a log line of an error, refusal or
// stop); without one, the outcome's last message counts when it is a
// problem (not an instruction to the operator), else there is none.
RunOutcome SummaryOfRun(const RunOutcome& outcome, const std::string& consoleProblem);
struct FinalLines {
  std::vector<std::string> out;  // results: stdout
  std::vector<std::string> err;  // why nothing was stored: stderr
};
FinalLines RunFinalLines(const RunOutcome& s);
// 0 ГОДЕН stored, 3 НЕ ГОДЕН stored, 1 otherwise.
int RunExitCode(const RunOutcome& s);

// Several stations at once: one line per station after all have ended,
// "Станция 2: summary: 10000002 ГОДЕН, сохранено" or "Станция 3: summary:
// 10000003 не сохранено: Причина".
std::string StationSummaryLine(const std::string& station, const RunOutcome& s);
// 0 when every station stored ГОДЕН, 3 when every one stored and one or
// more are НЕ ГОДЕН, 1 otherwise (also for no station at all).
int StationsExitCode(const std::vector<RunOutcome>& runs);


}  // namespace zr3
