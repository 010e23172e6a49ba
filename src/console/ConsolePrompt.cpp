/*
 * Answers message boxes by asking at the terminal or by a fixed policy. The constructor settles
 * once whether somebody can be asked: the policy must be kAsk and the input a terminal, otherwise
 * nothing is read. Ask sorts boxes by their button bits and reads replies through ReadLine, which
 * waits in short slices so that a cancelled token or an interrupt gets through. The `asked` flag
 * tells the caller that the text is already on the screen.
 */
#include "console/ConsolePrompt.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>


namespace zr3 {

namespace {

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// Lower case of the few letters the answers use (UTF-8 Cyrillic and Latin).
std::string Lower(std::string s) {
  static const std::pair<const char*, const char*> kCyrillic[] = {
      {"Д", "д"}, {"А", "а"}, {"Н", "н"}, {"Е", "е"}, {"Т", "т"}};
  for (const auto& [upper, lower] : kCyrillic) {
    // Each of these letters takes two bytes in either case, so the replacement keeps the length
    // and `at` stays valid.
    for (size_t at = s.find(upper); at != std::string::npos; at = s.find(upper, at))
      s.replace(at, 2, lower);
  }
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

}  // namespace

ConsolePrompt::ConsolePrompt(AnswerPolicy policy, int inFd, std::ostream& err)
    : policy_(policy),
      inFd_(inFd),
      err_(err),
      interactive_(policy == AnswerPolicy::kAsk && inFd >= 0 && ::isatty(inFd) == 1) {}

// `yes` is written only when the line is understood. An empty line is not, so Ask repeats the
// question.
bool ConsolePrompt::ParseYesNo(const std::string& line, bool* yes) {
  const std::string a = Lower(Trimmed(line));
  if (a == "д" || a == "да" || a == "y" || a == "yes") {
    *yes = true;
    return true;
  }
  if (a == "н" || a == "нет" || a == "n" || a == "no") {
    *yes = false;
    return true;
  }
  return false;
}

// False on cancellation, interrupt, end of input or a read error; `line` may then hold part of a
// reply.
bool ConsolePrompt::ReadLine(std::string& line, const CancellationToken& cancel) {
  line.clear();
  for (;;) {
    if ((cancelled_ && cancelled_()) || cancel.IsCancelled()) return false;
    pollfd p{inFd_, POLLIN, 0};
    // The slice only lets a Ctrl+C during the wait be noticed.
    const int r = ::poll(&p, 1, 100);
    if (r < 0 && errno != EINTR) return false;
    // Covers both an elapsed slice and a signal; the loop goes back to the cancellation checks.
    if (r <= 0) continue;
    char c = 0;
    // One byte at a time, so nothing after the line end is taken from the input of the next
    // question.
    const ssize_t n = ::read(inFd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

ConsolePrompt::Answer ConsolePrompt::Ask(const std::string& text, const std::string& caption,
                                         unsigned style, const CancellationToken& cancel) {
  Answer a;
  const unsigned buttons = style & 0x0Fu;
  const bool okCancel = buttons == 0x1;
  const bool yesNo = buttons == 0x3 || buttons == mb::kYesNo;
  if (buttons == 0x2 || buttons == 0x5) {  // Abort/Retry/Ignore, Retry/Cancel: never retry
    a.id = mb::kIdCancel;
    a.word = "Отмена";
    return a;
  }
  if (!okCancel && !yesNo) {
    a.id = mb::kIdOk;
    a.word = "OK";
    if (interactive_ && waitForEnter_) {
      err_ << caption << ": " << text << "\n(Enter - продолжить) " << std::flush;
      std::string line;
      // Only a cancelled token changes the answer; after an interrupt or end of input the box
      // still counts as OK.
      if (!ReadLine(line, cancel) && cancel.IsCancelled()) {
        err_ << "\n";
        a.id = CancelledAnswer(style);
        a.word = "Отмена";
      }
      a.asked = true;
    }
    return a;
  }
  // Stands when nobody can be asked: kAsk without a terminal therefore answers No, or Cancel for
  // an OK/Cancel box.
  bool yes = policy_ == AnswerPolicy::kYes;
  if (interactive_) {
    a.asked = true;
    err_ << caption << ": " << text << "\n";
    yes = false;
    for (;;) {
      err_ << "Ответ (д/н): " << std::flush;
      std::string line;
      if (!ReadLine(line, cancel)) {
        err_ << "\n";
        if (cancel.IsCancelled()) {
          // Withdrawn ("Стоп"): the answer a withdrawn question gets.
          a.id = CancelledAnswer(style);
          a.word = a.id == mb::kIdNo ? "Нет" : "Отмена";
          return a;
        }
        // End of input or an interrupt counts as No; asking again could loop without end.
        yes = false;
        break;
      }
      if (ParseYesNo(line, &yes)) break;
      err_ << "Введите «д» (да) или «н» (нет).\n";
    }
  }
  // A Yes/No/Cancel box also ends here with Yes or No only.
  if (okCancel) {
    a.id = yes ? mb::kIdOk : mb::kIdCancel;
    a.word = yes ? "OK" : "Отмена";
  } else {
    a.id = yes ? mb::kIdYes : mb::kIdNo;
    a.word = yes ? "Да" : "Нет";
  }
  return a;
}

}  // namespace zr3
