#include "console/ConsoleObserver.h"

#include <cerrno>

#include "app/Clock.h"
#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "console/ConsolePrompt.h"

namespace zr3 {

namespace {

// Countdowns change ten times a second; a terminal or a captured run gets
// one line per this many milliseconds of them.
constexpr uint64_t kCountdownEveryMs = 5000;

// A prefix test: rfind from position 0 can match only at the start.
bool IsCountdown(const std::string& text) { return text.rfind("Осталось", 0) == 0; }

// Line ends of the device texts ("\r\n") off, inner ones as plain "\n".
std::string TerminalText(const std::string& text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if (c != '\r') s += c;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::string DefaultCaption(unsigned style) {
  // The icon sits in the bits 0xF0: kQuestion is 0x24, which leaves 0x20.
  switch (style & 0xF0u) {
    case mb::kIconError: return "Ошибка";
    case mb::kIconQuestion: return "Подтверждение выполнения";
    case mb::kIconExclamation: return "Внимание";
    default: return "Информация";
  }
}

// The button an answer stands for, as the log shows it.
std::string AnswerWord(int id) {
  switch (id) {
    case mb::kIdYes: return "Да";
    case mb::kIdNo: return "Нет";
    case mb::kIdCancel: return "Отмена";
    default: return "OK";
  }
}

}  // namespace

// Keeps a reference to `out`, so the stream must outlive the observer.
ConsoleObserver::ConsoleObserver(std::ostream& out, bool answerYes) : out_(out), yes_(answerYes) {}

ConsoleObserver::~ConsoleObserver() {
  if (log_) std::fclose(log_);
}

bool ConsoleObserver::OpenLogFile(const std::filesystem::path& file, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The new file is opened before the old one is closed, so a failure leaves the current log in
  // use.
  std::FILE* f = std::fopen(file.c_str(), "ab");
  if (!f) {
    if (error) *error = SystemErrorText(errno);
    return false;
  }
  if (log_) std::fclose(log_);
  log_ = f;
  return true;
}

void ConsoleObserver::Line(const std::string& text) {
  out_ << text << '\n';
  out_.flush();
}

void ConsoleObserver::LogLine(const std::string& text) {
  Line(TerminalText(text));
  FileLine(text);
}

void ConsoleObserver::FileLine(const std::string& text) {
  if (!log_) return;
  std::string lines = TerminalText(text);
  if (!logPrefix_.empty()) {
    lines.insert(0, logPrefix_);
    for (size_t at = lines.find('\n'); at != std::string::npos; at = lines.find('\n', at + 1))
      lines.insert(at + 1, logPrefix_);
  }
  const std::string t = DatedLines(Clock().LocalNow(), lines);
  std::string bytes;
  for (char c : t) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  bytes += "\r\n";
  const std::string cp = cp1251::FromUtf8(bytes);
  std::fwrite(cp.data(), 1, cp.size(), log_);
  std::fflush(log_);
}

int ConsoleObserver::Ask(const Question& q) { return Box(q.text, q.caption, q.style, q.cancel); }

// The default token can never be cancelled, so "Стоп" does not withdraw a box of the front end
// itself.
int ConsoleObserver::OnMessageBox(const std::string& text, const std::string& caption,
                                  unsigned style) {
  return Box(text, caption, style, CancellationToken{});
}

int ConsoleObserver::Box(const std::string& text, const std::string& caption, unsigned style,
                         const CancellationToken& cancel) {
  // One question at a time on the terminal; notifications of other threads
  // do not wait for the operator's answer.
  std::lock_guard<std::mutex> asking(askLock_ ? *askLock_ : askMutex_);
  const std::string cap = caption.empty() ? DefaultCaption(style) : caption;
  int answer = mb::kIdOk;
  std::string answerText = "OK";
  bool asked = false;
  const unsigned buttons = style & 0x0Fu;
  const bool question = buttons != 0;
  if (cancel.IsCancelled()) {
    // Withdrawn before it was shown ("Стоп" came first).
    answer = CancelledAnswer(style);
    answerText = AnswerWord(answer);
  } else if (prompt_) {
    const ConsolePrompt::Answer a =
        prompt_->Ask(OperatorText(TerminalText(text)), cap, style, cancel);
    answer = a.id;
    answerText = a.word;
    asked = a.asked;
  } else {
    switch (buttons) {
      case 0x1:  // OK / Cancel
        answer = yes_ ? mb::kIdOk : mb::kIdCancel;
        break;
      case 0x3:  // Yes / No / Cancel
      case mb::kYesNo: answer = yes_ ? mb::kIdYes : mb::kIdNo; break;
      case 0x2:  // Abort / Retry / Ignore: never retry unattended
      case 0x5:  // Retry / Cancel
        answer = mb::kIdCancel;
        break;
      default: break;
    }
    answerText = AnswerWord(answer);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (question) ++questions_;
  if (!question && IsRunProblemText(TerminalText(text), true)) lastMessage_ = TerminalText(text);
  // The terminal gets the operator's text (already shown when it was asked);
  // the log file the text as it was given.
  std::ostream& term = err_ ? *err_ : out_;
  if (keepNotes_ && !question) {
    notes_.push_back(OperatorText(TerminalText(text)));
  } else if (asked) {
    term << "-> " << answerText << '\n';
  } else if (level_ != OutputLevel::kQuiet) {
    term << cap << ": " << OperatorText(TerminalText(text)) << " -> " << answerText << '\n';
  }
  term.flush();
  FileLine(cap + ": " + TerminalText(text) + " -> " + answerText);
  return answer;
}

void ConsoleObserver::Error(const std::string& text) {
  std::string line = TerminalText(text);
  for (char& c : line)
    if (c == '\n') c = ' ';
  std::lock_guard<std::mutex> lock(mutex_);
  std::ostream& term = err_ ? *err_ : out_;
  term << "error: " << line << '\n';
  term.flush();
  FileLine("error: " + line);
}

std::vector<std::string> ConsoleObserver::TakeNotes() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  out.swap(notes_);
  return out;
}

void ConsoleObserver::OnLog(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string t = TerminalText(line);
  // Comes before the level filter, so the file also gets the lines that the terminal leaves out.
  FileLine(line);
  const LogLineKind kind = ClassifyLogLine(t);
  if (kind == LogLineKind::kStep && IsRunProblemText(t, false)) lastMessage_ = t;
  const bool show = level_ == OutputLevel::kVerbose ||
                    (level_ == OutputLevel::kNormal && kind == LogLineKind::kStep);
  if (!show) return;
  Line(level_ == OutputLevel::kVerbose ? t : OperatorText(t));
  // Set only for a step that was really shown, and in its own wording rather than the operator's,
  // because OnStatus compares it with an equally unchanged text.
  if (kind == LogLineKind::kStep) lastStep_ = t;
}

void ConsoleObserver::OnProgress(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (text == progress_) return;
  const bool countdown = IsCountdown(text);
  // Must be read before progress_ is overwritten below.
  const bool wasCountdown = IsCountdown(progress_);
  progress_ = text;
  if (text.empty()) return;
  if (countdown) {
    const uint64_t now = Clock().TickMs();
    // The first countdown after another text is shown at once, later ones 5000 ms apart: after one
    // at 12000, a change at 16999 is dropped and one at 17000 is shown. -1 means none was shown
    // yet.
    if (wasCountdown && lastCountdownMs_ >= 0 &&
        now - static_cast<uint64_t>(lastCountdownMs_) < kCountdownEveryMs)
      return;
    lastCountdownMs_ = static_cast<int64_t>(now);
  }
  if (level_ == OutputLevel::kQuiet) return;
  Line("progress: " + (countdown ? passText_ : std::string()) + TerminalText(text));
}

void ConsoleObserver::OnStatus(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (text == status_) return;
  // Stored before the level is looked at, so LastStatus works at the quiet level too.
  status_ = text;
  // By default a status that only repeats the step just shown is left out.
  if (text.empty() || level_ == OutputLevel::kQuiet) return;
  // After the step "X", the status "X..." is dropped.
  if (level_ == OutputLevel::kNormal && TerminalText(text) == lastStep_ + "...") return;
  Line("status: " + OperatorText(TerminalText(text)));
}

void ConsoleObserver::OnOperation(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (text == operation_) return;
  operation_ = text;
  if (!text.empty() && level_ == OutputLevel::kVerbose) Line("operation: " + TerminalText(text));
}

// The control id is ignored: the texts of all controls are printed alike.
void ConsoleObserver::OnControlText(int controlId, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!text.empty() && level_ != OutputLevel::kQuiet) Line(TerminalText(text));
}

void ConsoleObserver::OnDeviceInfo(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!text.empty() && level_ != OutputLevel::kQuiet) Line(TerminalText(text));
}

// At the quiet level the line still reaches the log file.
void ConsoleObserver::Note(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (level_ == OutputLevel::kQuiet) {
    FileLine(text);
  } else {
    LogLine(text);
  }
}

void ConsoleObserver::OnOutOfRange(const std::vector<OutOfRangeEntry>& entries) {
  // The window's list is cleared at a pass's start; the console has printed it already.
  if (entries.empty()) return;
  int pass;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pass = pass_;
  }
  PrintLines(OutOfRangeTable(entries, pass));
}

void ConsoleObserver::OnPassStarted(int pass, int maxPasses, const std::string&) {
  SetPass(pass, maxPasses);
}

void ConsoleObserver::SetPass(int pass, int maxPasses) {
  std::lock_guard<std::mutex> lock(mutex_);
  pass_ = pass;
  passText_ = pass > 0
                  ? "Проход " + std::to_string(pass) + " из " + std::to_string(maxPasses) + ": "
                  : std::string();
}

void ConsoleObserver::PrintFinal(const std::vector<std::string>& lines, bool toErr) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Without an error stream, `toErr` falls back to the terminal stream.
  std::ostream& term = toErr && err_ ? *err_ : out_;
  for (const std::string& l : lines) {
    term << l << '\n';
    FileLine(l);
  }
  term.flush();
}

void ConsoleObserver::PrintLines(const std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& l : lines) {
    // The level holds back only the terminal copy; the file gets each line.
    if (level_ != OutputLevel::kQuiet) out_ << l << '\n';
    FileLine(l);
  }
  out_.flush();
}

void ConsoleObserver::LogOnly(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  FileLine(text);
}

// Returns a copy made under the lock, since another thread's OnLog or Box may replace the text at
// any moment.
std::string ConsoleObserver::LastMessage() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastMessage_;
}

}  // namespace zr3
