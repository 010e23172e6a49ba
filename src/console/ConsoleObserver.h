#pragma once
// The console front end's observer: what the main window would show goes to
// the terminal as UTF-8 lines; log lines also go to a log file (Windows-1251,
// "\r\n" line ends, as the saved exchange log). Message boxes are printed;
// questions are answered No, or Yes when the front end was told to (then
// every question and prompt is also logged with its answer).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>

#include "app/UserInterface.h"

namespace zr3 {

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

  // The console never waits: a question is printed and answered at once,
  // cancelled or not.
  int Ask(const Question& q) override { return OnMessageBox(q.text, q.caption, q.style); }
  // A message box of the front end itself (printed, answered as above).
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

  // A line of the front end itself: terminal and log file.
  void Note(const std::string& text);

  const std::string& LastStatus() const { return status_; }
  int Questions() const { return questions_; }

 private:
  void Line(const std::string& text);          // terminal only; lock held
  void LogLine(const std::string& text);       // terminal and file; lock held

  std::mutex mutex_;
  std::ostream& out_;
  bool yes_;
  std::FILE* log_ = nullptr;
  std::string status_, operation_, progress_;
  int64_t lastCountdownMs_ = -1;
  int questions_ = 0;
};

}  // namespace zr3
