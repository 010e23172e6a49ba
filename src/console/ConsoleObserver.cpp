#include "console/ConsoleObserver.h"

#include <cerrno>

#include "app/Clock.h"
#include "app/Cp1251.h"
#include "app/FileHelpers.h"

namespace zr3 {

namespace {

// Countdowns change ten times a second; a terminal or a captured run gets
// one line per this many milliseconds of them.
constexpr uint64_t kCountdownEveryMs = 5000;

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
  switch (style & 0xF0u) {
    case mb::kIconError: return "Ошибка";
    case mb::kIconQuestion: return "Подтверждение выполнения";
    case mb::kIconExclamation: return "Внимание";
    default: return "Информация";
  }
}

}  // namespace

ConsoleObserver::ConsoleObserver(std::ostream& out, bool answerYes) : out_(out), yes_(answerYes) {}

ConsoleObserver::~ConsoleObserver() {
  if (log_) std::fclose(log_);
}

bool ConsoleObserver::OpenLogFile(const std::filesystem::path& file, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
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
  const std::string t = TerminalText(text);
  Line(t);
  if (!log_) return;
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

int ConsoleObserver::OnMessageBox(const std::string& text, const std::string& caption,
                                  unsigned style) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string cap = caption.empty() ? DefaultCaption(style) : caption;
  int answer = mb::kIdOk;
  std::string answerText = "OK";
  switch (style & 0x0Fu) {
    case 0x1:  // OK / Cancel
      answer = yes_ ? mb::kIdOk : mb::kIdCancel;
      answerText = yes_ ? "OK" : "Отмена";
      ++questions_;
      break;
    case 0x3:  // Yes / No / Cancel
    case mb::kYesNo:
      answer = yes_ ? mb::kIdYes : mb::kIdNo;
      answerText = yes_ ? "Да" : "Нет";
      ++questions_;
      break;
    case 0x2:  // Abort / Retry / Ignore: never retry unattended
    case 0x5:  // Retry / Cancel
      answer = mb::kIdCancel;
      answerText = "Отмена";
      ++questions_;
      break;
    default:
      break;
  }
  LogLine(cap + ": " + TerminalText(text) + " -> " + answerText);
  return answer;
}

void ConsoleObserver::OnLog(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  LogLine(line);
}

void ConsoleObserver::OnProgress(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (text == progress_) return;
  const bool countdown = IsCountdown(text);
  const bool wasCountdown = IsCountdown(progress_);
  progress_ = text;
  if (text.empty()) return;
  if (countdown) {
    const uint64_t now = Clock().TickMs();
    if (wasCountdown && lastCountdownMs_ >= 0 &&
        now - static_cast<uint64_t>(lastCountdownMs_) < kCountdownEveryMs)
      return;
    lastCountdownMs_ = static_cast<int64_t>(now);
  }
  Line("progress: " + TerminalText(text));
}

void ConsoleObserver::OnStatus(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (text == status_) return;
  status_ = text;
  if (!text.empty()) Line("status: " + TerminalText(text));
}

void ConsoleObserver::OnOperation(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (text == operation_) return;
  operation_ = text;
  if (!text.empty()) Line("operation: " + TerminalText(text));
}

void ConsoleObserver::OnControlText(int controlId, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!text.empty()) Line(TerminalText(text));
}

void ConsoleObserver::OnDeviceInfo(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!text.empty()) Line(TerminalText(text));
}

void ConsoleObserver::Note(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  LogLine(text);
}

}  // namespace zr3
