#include "console/RunReport.h"

#include <cctype>

#include "app/Cp1251.h"
#include "app/StringFormat.h"
#include "reports/OutOfRangeList.h"
#include "verification/VerificationRun.h"

namespace zr3 {

namespace {

// substr shortens itself to the text, so a text shorter than the prefix compares unequal instead
// of failing.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Plain ASCII ranges, independent of the locale: a byte of a Cyrillic letter ends a word.
bool IsIdentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// An internal name: "A::B", "m_X", "gWriteTxtFile", "WM_X", or a word of two
// or more capitalised parts ("ReadVersionInfo", "WriteFile").
bool IsInternalName(std::string_view w) {
  if (w.find("::") != std::string_view::npos) return true;
  if (StartsWith(w, "m_") || StartsWith(w, "WM_")) return true;
  // The capital after the "g" is required, so an ordinary word such as "graph" does not match.
  if (w.size() > 2 && w[0] == 'g' && std::isupper(static_cast<unsigned char>(w[1]))) return true;
  // A hump is a capital followed directly by a small letter. "WriteFile" has two (Wr, Fi) and
  // counts as internal; "Timeout" has one and "USB" none.
  int humps = 0;
  for (size_t i = 0; i + 1 < w.size(); ++i) {
    if (std::isupper(static_cast<unsigned char>(w[i])) &&
        std::islower(static_cast<unsigned char>(w[i + 1])))
      ++humps;
  }
  return humps >= 2;
}

// Byte offsets into the scanned text, `end` being one past the last byte.
struct Word {
  size_t begin, end;
};

// ASCII words of the text (":" joins "A::B" into one word), paths and a
// leading program name left out.
std::vector<Word> Words(std::string_view s) {
  std::vector<Word> out;
  size_t i = 0;
  while (i < s.size()) {
    if (!IsIdentChar(s[i])) {
      ++i;
      continue;
    }
    const size_t b = i;
    for (;;) {
      while (i < s.size() && IsIdentChar(s[i])) ++i;
      if (i + 2 < s.size() && s[i] == ':' && s[i + 1] == ':' && IsIdentChar(s[i + 2])) {
        i += 2;
        continue;
      }
      break;
    }
    // Part of a path (a blank-separated piece with a slash): a folder or file
    // name, never an internal name ("/tmp/zr3test-JQQpZq/PDB.sqlite").
    size_t tb = b, te = i;
    while (tb > 0 && s[tb - 1] != ' ') --tb;
    while (te < s.size() && s[te] != ' ') ++te;
    const std::string_view piece = s.substr(tb, te - tb);
    const bool path =
        piece.find('/') != std::string_view::npos || piece.find('\\') != std::string_view::npos;
    // The name of a helper program that leads its own message ("ARSHINFormatExporter: ...").
    const std::string_view word = s.substr(b, i - b);
    const bool program =
        b == 0 && s.substr(i, 2) == ": " && word.find("::") == std::string_view::npos;
    if (!path && !program) out.push_back({b, i});
  }
  return out;
}

// " (код 5)" of the text, or empty.
std::string CodeSuffix(std::string_view s) {
  // Both brackets are needed; a code without its closing one gives an empty result. The leading
  // blank is added so that the caller can append the result directly.
  const size_t at = s.find("(код ");
  if (at == std::string_view::npos) return {};
  const size_t close = s.find(')', at);
  if (close == std::string_view::npos) return {};
  return " " + std::string(s.substr(at, close - at + 1));
}

}  // namespace

LogLineKind ClassifyLogLine(std::string_view text) {
  for (std::string_view prefix : {"Прибор(", "ПЛН5("}) {
    if (StartsWith(text, prefix)) {
      const size_t close = text.find(')');
      // The arrow must come after the closing bracket. A device line without it falls through and
      // is classed as a step.
      if (close != std::string_view::npos && text.find("->:", close) != std::string_view::npos)
        return LogLineKind::kExchange;
    }
  }
  if (StartsWith(text, "Посылка сообщения WM_")) return LogLineKind::kInternal;
  return LogLineKind::kStep;
}

std::string OperatorText(std::string_view text) {
  const std::vector<Word> words = Words(text);
  bool internal = false, stand = false, port = false;
  for (const Word& w : words) {
    const std::string_view name = text.substr(w.begin, w.end - w.begin);
    if (IsInternalName(name)) {
      internal = true;
      stand = stand || name.find("Pln5") != std::string_view::npos;
      // The port's own calls: which device was behind it the text does not say.
      port =
          port || name == "ReadFile" || name == "WriteFile" || StartsWith(name, "CCommPortClass");
    }
  }
  if (!internal) return std::string(text);
  // An error report of a failed operation: what failed, in the operator's words.
  if (StartsWith(text, "Ошибка выполнения ") || StartsWith(text, "Ошибка выполнения при ")) {
    const char* with = stand ? "с ПЛН5" : port ? "через COM-порт" : "с прибором";
    return std::string("Ошибка обмена данными ") + with + CodeSuffix(text) + "!";
  }
  // Otherwise the name goes, with what ties it to the sentence:
  // "... буфера в CCommPortClass::ReadData!" -> "... буфера!",
  // "%s (gWriteTxtFile (1) - путь)" -> "%s (путь)".
  std::string out;
  size_t from = 0;
  for (const Word& w : words) {
    const std::string_view name = text.substr(w.begin, w.end - w.begin);
    if (!IsInternalName(name)) continue;
    std::string before(text.substr(from, w.begin - from));
    for (std::string_view tie : {" в ", " при вызове "}) {
      if (before.size() >= tie.size() &&
          before.compare(before.size() - tie.size(), tie.size(), tie) == 0) {
        before.resize(before.size() - tie.size());
        break;
      }
    }
    out += before;
    size_t end = w.end;
    if (text.substr(end, 2) == " (") {
      const size_t close = text.find(')', end);
      if (close != std::string_view::npos) end = close + 1;
    }
    if (text.substr(end, 3) == " - ") end += 3;
    from = end;
  }
  out += text.substr(from);
  return out;
}

bool IsRunProblemText(std::string_view text, bool messageBox) {
  // A message box counts as a problem unless it opens with an instruction. A log line has to prove
  // itself by its wording.
  if (messageBox) return !StartsWith(text, "Выполните ") && !StartsWith(text, "Отключите ");
  return StartsWith(text, "Ошибка") || text.find("прерван") != std::string_view::npos ||
         text.find("Отказ от поверки") != std::string_view::npos;
}

std::string DatedLines(const SystemTime& t, std::string_view text) {
  const std::string stamp =
      gFormat("%.2d.%.2d.%.4d %.2d:%.2d:%.2d ", t.day, t.month, t.year, t.hour, t.minute, t.second);
  std::string out;
  size_t from = 0;
  for (;;) {
    const size_t nl = text.find('\n', from);
    out += stamp;
    out += text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    if (nl == std::string_view::npos) break;
    out += '\n';
    from = nl + 1;
  }
  return out;
}

std::string RunSeparator(const std::string& title) {
  return std::string(24, '=') + " " + title + " " + std::string(24, '=');
}

std::vector<std::string> OutOfRangeTable(const std::vector<OutOfRangeEntry>& entries, int pass) {
  std::vector<std::string> lines;
  if (entries.empty()) return lines;
  lines.push_back(pass > 0 ? gFormat("Параметры вне диапазона (проход %d):", pass)
                           : std::string("Параметры вне диапазона:"));
  std::vector<OutOfRangeList::RowTexts> rows{{"№", "Параметр", "Допуск", "Значение"}};
  for (size_t i = 0; i < entries.size(); ++i)
    rows.push_back(OutOfRangeList::FormatRow(i, entries[i]));
  size_t w[3] = {0, 0, 0};
  for (const auto& r : rows) {
    w[0] = std::max(w[0], cp1251::CharCount(r.number));
    w[1] = std::max(w[1], cp1251::CharCount(r.name));
    w[2] = std::max(w[2], cp1251::CharCount(r.range));
  }
  auto pad = [](const std::string& s, size_t width) {
    return s + std::string(width - cp1251::CharCount(s), ' ');
  };
  for (const auto& r : rows)
    lines.push_back("  " + pad(r.number, w[0]) + "  " + pad(r.name, w[1]) + "  " +
                    pad(r.range, w[2]) + "  " + r.value);
  return lines;
}

RunOutcome SummaryOfRun(const RunOutcome& o, const std::string& consoleProblem) {
  RunOutcome s = o;
  if (!consoleProblem.empty()) {
    s.lastError = consoleProblem;
  } else if (!IsRunProblemText(o.lastError, true)) {
    s.lastError.clear();
  }
  return s;
}

FinalLines RunFinalLines(const RunOutcome& s) {
  FinalLines f;
  if (!s.serialText.empty()) f.out.push_back("serial: " + s.serialText);
  if (s.completed) {
    f.out.push_back("verdict: " + s.verdict);
    if (!s.reportPath.empty()) f.out.push_back("report: " + s.reportPath.string());
  }
  if (!s.stored) {
    std::string why = s.lastError.empty() ? s.finalStatus : s.lastError;
    if (why.empty()) why = "поверка не была завершена";
    f.err.push_back(s.completed ? "error: Результат поверки не сохранён в файле результатов."
                                : "error: Поверка не завершена, ничего не сохранено.");
    f.err.push_back("error: Причина: " + OperatorText(why));
  }
  return f;
}

int RunExitCode(const RunOutcome& s) {
  if (!s.completed || !s.stored) return 1;
  return s.verdict == kVerdictPassed ? 0 : 3;
}

std::string StationSummaryLine(const std::string& station, const RunOutcome& s) {
  std::string line = station + ": summary: ";
  line += s.serialText.empty() ? std::string("прибор не определён") : s.serialText;
  if (s.completed && s.stored) return line + " " + s.verdict + ", сохранено";
  std::string why = s.lastError.empty() ? s.finalStatus : s.lastError;
  if (why.empty()) why = "поверка не была завершена";
  for (char& c : why)
    if (c == '\n' || c == '\r') c = ' ';
  return line + (s.completed ? " " + s.verdict : std::string()) +
         " не сохранено: " + OperatorText(why);
}

int StationsExitCode(const std::vector<RunOutcome>& runs) {
  if (runs.empty()) return 1;
  int code = 0;
  for (const RunOutcome& s : runs) {
    const int one = RunExitCode(s);
    if (one == 1) return 1;
    if (one == 3) code = 3;
  }
  return code;
}

}  // namespace zr3
