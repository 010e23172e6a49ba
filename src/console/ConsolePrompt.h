#pragma once
// Questions of the console program. On a terminal a question waits for "д"
// or "н" (also "y"/"n" for keyboards without the Russian layout) and Enter;
// a message the operator must act on (connect the connectors) waits for
// Enter. --yes / --no answer every question; without a terminal and without
// either, a question is answered no and a message is not waited for.
#include <functional>
#include <ostream>
#include <string>

#include "app/UserInterface.h"

namespace zr3 {

enum class AnswerPolicy { kAsk, kYes, kNo };

class ConsolePrompt {
 public:
  // `inFd`: where answers are read (stdin). `err`: where questions are shown.
  ConsolePrompt(AnswerPolicy policy, int inFd, std::ostream& err);

  // Polled while waiting for an answer; true ends the wait with "no" (the
  // run was stopped with Ctrl+C meanwhile).
  void SetCancelled(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
  // OK-only messages wait for Enter (during a run, as the window's box keeps
  // the run waiting); otherwise they are only shown.
  void SetWaitForEnter(bool wait) { waitForEnter_ = wait; }

  // A terminal is asked (policy kAsk and inFd is a terminal).
  bool Interactive() const { return interactive_; }

  struct Answer {
    int id = 0;          // mb::kIdYes ...
    std::string word;    // "Да", "Нет", "OK", "Отмена"
    bool asked = false;  // the terminal was asked
  };
  // `text` and `caption` as shown; `style`: the message-box style. A wait on
  // the terminal ends with CancelledAnswer(style) once `cancel` is cancelled.
  Answer Ask(const std::string& text, const std::string& caption, unsigned style,
             const CancellationToken& cancel = {});

  // "д", "да", "y", "yes" -> yes; "н", "нет", "n", "no" -> no (any case,
  // blanks around allowed); false for anything else.
  static bool ParseYesNo(const std::string& line, bool* yes);

 private:
  // One line from the terminal; false at end of input or when cancelled.
  bool ReadLine(std::string& line, const CancellationToken& cancel);

  AnswerPolicy policy_;
  int inFd_;
  std::ostream& err_;
  bool interactive_;
  bool waitForEnter_ = false;
  std::function<bool()> cancelled_;
};

}  // namespace zr3
