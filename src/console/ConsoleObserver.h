#pragma once
// The console front end's observer: what the main window would show goes to
// the terminal as UTF-8 lines; log lines also go to a log file (Windows-1251,
// "\r\n" line ends, the date and time before every line). Message boxes are
// printed; questions are answered No, or Yes when the front end was told to,
// or by the terminal prompt (every question and prompt is also logged with
// its answer).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>

#include <vector>

#include "app/UserInterface.h"
#include "console/RunReport.h"
#include "verification/RunOutcome.h"

namespace zr3 {

class ConsolePrompt;

class ConsoleObserver final : public IUserInterface {
 public:
  // `out`: the terminal stream. `answerYes`: answer questions Yes.
  ConsoleObserver(std::ostream& out, bool answerYes);
  ~ConsoleObserver() override;
  ConsoleObserver(const ConsoleObserver&) = delete;
  ConsoleObserver& operator=(const ConsoleObserver&) = delete;

  // Appends the log lines to `file` from now on. False (with the system's
  // error text in *error) when it cannot be opened.
  bool OpenLogFile(const std::filesystem::path& file, std::string* error);

  // A question of the core: answered as below; one waiting on the terminal
  // ends with CancelledAnswer when its token is cancelled ("Стоп").
  int Ask(const Question& q) override;
  // A message box of the front end itself: printed, a question answered by
  // the prompt (the terminal, --yes, --no), else No, or Yes when told to.
  int OnMessageBox(const std::string& text, const std::string& caption, unsigned style);
  void OnLog(const std::string& line) override;
  void OnProgress(const std::string& text) override;
  void OnStatus(const std::string& text) override;
  void OnOperation(const std::string& text) override;
  void OnControlText(int controlId, const std::string& text) override;
  void OnBusy(bool busy) override {}
  void OnDeviceInfo(const std::string& text) override;
  void OnTaskDone(uint32_t taskCode) override {}
  void OnRunFinished(const RunOutcome&) override {}
  // The rows of a point go out as a table ("Параметры вне диапазона (проход N):").
  void OnOutOfRange(const std::vector<OutOfRangeEntry>& entries) override;
  // Countdowns carry the pass from now on.
  void OnPassStarted(int pass, int maxPasses, const std::string& why) override;

  // A line of the front end itself: terminal and log file.
  void Note(const std::string& text);

  // --- console front end settings (see console/RunReport.h) ---
  // Message boxes and questions go to `err` (default: the terminal stream).
  void SetErrorStream(std::ostream* err) { err_ = err; }
  // Questions are answered by `prompt` (not owned) instead of yes/no above.
  void SetPrompt(ConsolePrompt* prompt) { prompt_ = prompt; }
  // Several stations on one terminal: their questions one at a time under
  // `lock` (shared by their observers) instead of this observer's own.
  void SetAskLock(std::mutex* lock) { askLock_ = lock; }
  // Every log-file line starts with `prefix` (the station's "Станция 2: ").
  void SetLogPrefix(const std::string& prefix) { logPrefix_ = prefix; }
  // Default kVerbose: every line.
  void SetLevel(OutputLevel level) { level_ = level; }
  // Commands other than verify: their messages (not questions) are kept
  // and printed once the command's outcome is known (TakeNotes): as
  // "error: ..." lines when it failed, as plain lines otherwise.
  void SetKeepNotes(bool keep) { keepNotes_ = keep; }
  std::vector<std::string> TakeNotes();
  // One failure: "error: TEXT" on stderr (whatever the output level) and in
  // the log file; inner line breaks become blanks.
  void Error(const std::string& text);
  // Countdowns carry "Проход N из M" from now on (0: none).
  void SetPass(int pass, int maxPasses);
  // Lines shown at every level and logged: `toErr` to the error stream.
  void PrintFinal(const std::vector<std::string>& lines, bool toErr);
  // Lines at the normal level and above, logged.
  void PrintLines(const std::vector<std::string>& lines);
  // Only into the log file (the separator before a run).
  void LogOnly(const std::string& text);
  // What went wrong last: a message box that was neither a question nor an
  // instruction, or a log line of an error, refusal or stop.
  std::string LastMessage();

  const std::string& LastStatus() const { return status_; }
  int Questions() const { return questions_; }

 private:
  bool keepNotes_ = false;
  std::vector<std::string> notes_;
  void Line(const std::string& text);     // terminal only; lock held
  void LogLine(const std::string& text);  // terminal and file; lock held

  void FileLine(const std::string& text);  // log file only; lock held
  int Box(const std::string& text, const std::string& caption, unsigned style,
          const CancellationToken& cancel);

  std::mutex askMutex_;  // one question at a time; taken before mutex_
  std::mutex* askLock_ = nullptr;
  std::string logPrefix_;
  std::mutex mutex_;
  std::ostream* err_ = nullptr;
  ConsolePrompt* prompt_ = nullptr;
  OutputLevel level_ = OutputLevel::kVerbose;
  int pass_ = 0;
  std::string passText_;
  std::string lastMessage_, lastStep_;
  std::ostream& out_;
  bool yes_;
  std::FILE* log_ = nullptr;
  std::string status_, operation_, progress_;
  int64_t lastCountdownMs_ = -1;
  int questions_ = 0;
};

}  // namespace zr3
