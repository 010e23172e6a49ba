#include "console/ConsoleArgs.h"

#include <algorithm>
#include <cctype>

#include "app/Cp1251.h"
#include "app/DecimalNumber.h"
#include "app/SystemTime.h"

namespace zr3 {

namespace {

// Cursor over the arguments plus the refusal state. It keeps a reference to `args`, so the vector
// must outlive it. `error` may be null; a refusal then shows only in `failed` and the false
// result.
struct Parser {
  const std::vector<std::string>& args;
  size_t i = 0;
  std::string* error;
  bool failed = false;

  // Returns false every time, so that a caller can refuse with `return p.Fail(...)`.
  bool Fail(const std::string& text) {
    if (error) *error = text;
    failed = true;
    return false;
  }
  // "--name VALUE" or "--name=VALUE"; true when args[i] is that option (the
  // value may then have failed: look at `failed`).
  bool Value(const std::string& name, std::string& value) {
    const std::string& a = args[i];
    if (a == name) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        Fail("параметру " + name + " нужно значение");
        return true;
      }
      // Leaves `i` on the value, not after it; the ++p.i of the caller's loop steps past it. The
      // value is taken even when it starts with dashes.
      value = args[++i];
      return true;
    }
    // The '=' must follow the name directly, so "--logs=x" does not pass for "--log". For
    // "--out=a.txt" the name has 5 characters, a[5] is '=' and the value starts at 6.
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
      value = a.substr(name.size() + 1);
      if (value.empty()) Fail("параметру " + name + " нужно значение");
      return true;
    }
    return false;
  }
};

// A bare "--" counts as an option too; a single dash, as in "-5", does not.
bool IsOption(const std::string& a) { return a.size() > 1 && a[0] == '-' && a[1] == '-'; }

bool AllDigits(const std::string& s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// True for an empty string as well, so the caller tests for emptiness first.
bool IsBlankText(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

bool ParseStationList(const std::string& text, bool simulate, std::vector<int>* stations) {
  std::vector<int> list;
  size_t from = 0;
  while (true) {
    const size_t comma = text.find(',', from);
    const std::string item = text.substr(from, comma == std::string::npos ? comma : comma - from);
    if (!AllDigits(item) || item.size() > 3) return false;
    const int n = std::stoi(item);
    if (n < 1 || n > kMaxStations) return false;
    if (std::find(list.begin(), list.end(), n) != list.end()) return false;
    list.push_back(n);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  // Training: "--stations 3" is three simulated pairs.
  if (simulate && list.size() == 1 && text.find(',') == std::string::npos) {
    const int n = list.front();
    list.clear();
    for (int k = 1; k <= n; ++k) list.push_back(k);
  }
  *stations = list;
  return true;
}

// The results are written only after every check has passed, and each pointer may be null when
// just the check is wanted.
bool ParseIsoDate(const std::string& text, int* year, int* month, int* day) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  if (!AllDigits(text.substr(0, 4)) || !AllDigits(text.substr(5, 2)) ||
      !AllDigits(text.substr(8, 2)))
    return false;
  // stoi cannot throw here: the parts are known to be two or four digits.
  const int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(5, 2)),
            d = std::stoi(text.substr(8, 2));
  // The month is checked before DaysInMonth is asked about it.
  if (y < 1900 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  if (year) *year = y;
  if (month) *month = m;
  if (day) *day = d;
  return true;
}

bool ParseConsoleArgs(const std::vector<std::string>& args, FrontEndOptions& o,
                      std::string* error) {
  o = FrontEndOptions{};
  if (std::find(args.begin(), args.end(), "--help") != args.end() ||
      std::find(args.begin(), args.end(), "-h") != args.end()) {
    o.help = true;
    return true;
  }
  if (std::find(args.begin(), args.end(), "--headless") == args.end()) return true;

  Parser p{args, 0, error};
  bool quiet = false, verbose = false;
  // Options of the program, up to the command.
  for (; p.i < args.size(); ++p.i) {
    const std::string& a = args[p.i];
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--otk" || a == "/OTK") {
      o.otk = true;
    } else if (a == "--training") {
      o.training = true;
    } else if (a == "--yes") {
      o.yes = true;
    } else if (a == "--no") {
      o.no = true;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--verbose") {
      verbose = true;
    } else if (p.Value("--home", o.home) || p.Value("--verifier", o.verifier) ||
               p.Value("--log", o.logFile)) {
      if (p.failed) return false;
    } else if (a == "--") {
      // The end of the options: the command follows.
      ++p.i;
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      return p.Fail("неизвестный параметр " + a);
    } else {
      break;
    }
  }
  if (o.yes && o.no) return p.Fail("--yes и --no вместе не задаются");
  if (quiet && verbose) return p.Fail("--quiet и --verbose вместе не задаются");
  o.level = quiet ? 0 : verbose ? 2 : 1;
  // A name of blanks would be stored as a verifier nobody is.
  if (!o.verifier.empty() && IsBlankText(o.verifier))
    return p.Fail("имя поверителя (--verifier) не может быть пустым");
  if (const std::string why = cp1251::RefusalText(o.verifier); !why.empty())
    return p.Fail("--verifier: " + why);
  if (p.i >= args.size()) return p.Fail("не задана команда");

  const std::string cmd = args[p.i++];
  auto positional = [&](std::string& out, const char* what) {
    // "--" before a value that begins with dashes (a file "--x.sqlite").
    if (p.i < args.size() && args[p.i] == "--") {
      if (++p.i >= args.size() || args[p.i].empty())
        return p.Fail("команде " + cmd + " нужен " + what);
      out = args[p.i++];
      return true;
    }
    if (p.i >= args.size() || IsOption(args[p.i]) || args[p.i].empty())
      return p.Fail("команде " + cmd + " нужен " + what);
    out = args[p.i++];
    return true;
  };
  auto unexpected = [&] { return p.Fail("лишний аргумент " + args[p.i] + " для команды " + cmd); };
  if (cmd == "verify") {
    o.command = FrontEndCommand::kVerify;
    std::string stations;
    for (; p.i < args.size(); ++p.i) {
      const std::string& a = args[p.i];
      if (a == "--all-stations") {
        o.allStations = true;
      } else if (p.Value("--stations", stations)) {
        if (p.failed) return false;
      } else if (a == "--simulate") {
        o.simulate = true;
        o.scenario.clear();
      } else if (a.rfind("--simulate=", 0) == 0) {
        o.simulate = true;
        o.scenario = a.substr(11);
        if (o.scenario.empty()) return p.Fail("параметру --simulate= нужно имя сценария");
      } else if (p.Value("--temperature", o.temperature) || p.Value("--pressure", o.pressure) ||
                 p.Value("--humidity", o.humidity)) {
        if (p.failed) return false;
      } else {
        return unexpected();
      }
    }
    if (!stations.empty()) {
      if (o.allStations) return p.Fail("--stations и --all-stations вместе не задаются");
      if (!ParseStationList(stations, o.simulate, &o.stations))
        return p.Fail("--stations: номера станций через запятую (1.." +
                      std::to_string(kMaxStations) + ", без повторов): " + stations);
    }
    const std::pair<const char*, const std::string*> numbers[] = {{"--temperature", &o.temperature},
                                                                  {"--pressure", &o.pressure},
                                                                  {"--humidity", &o.humidity}};
    for (const auto& [name, text] : numbers) {
      if (!text->empty() && !ParseDecimalExact(*text))
        return p.Fail(std::string(name) + ": не число: " + *text);
    }
  } else if (cmd == "import") {
    o.command = FrontEndCommand::kImport;
    if (!positional(o.file, "файл")) return false;
  } else if (cmd == "protocol") {
    o.command = FrontEndCommand::kProtocol;
    if (!positional(o.serial, "серийный номер")) return false;
    for (; p.i < args.size(); ++p.i) {
      if (p.Value("--out", o.out) || p.Value("--date", o.date) || p.Value("--index", o.index)) {
        if (p.failed) return false;
      } else {
        return unexpected();
      }
    }
    if (!o.date.empty() && !o.index.empty()) return p.Fail("--date и --index вместе не задаются");
    if (!o.date.empty() && !ParseIsoDate(o.date, nullptr, nullptr, nullptr))
      return p.Fail("--date: дата в виде ГГГГ-ММ-ДД: " + o.date);
    if (!o.index.empty() && !AllDigits(o.index))
      return p.Fail("--index: номер записи из list: " + o.index);
  } else if (cmd == "passports") {
    o.command = FrontEndCommand::kPassports;
    if (!ParsePassportsArgs(args, p.i, o.passports, error)) return false;
    p.i = args.size();
  } else if (cmd == "export") {
    o.command = FrontEndCommand::kExport;
    if (!ParseExportArgs(args, p.i, o.exportRange, &o.otk, error)) return false;
    p.i = args.size();
  } else if (cmd == "sync") {
    o.command = FrontEndCommand::kSync;
    if (p.i < args.size()) return unexpected();
  } else if (cmd == "sheet") {
    o.command = FrontEndCommand::kSheet;
    if (!positional(o.serial, "серийный номер")) return false;
  } else if (cmd == "list") {
    o.command = FrontEndCommand::kList;
    for (; p.i < args.size(); ++p.i) {
      std::string format;
      if (args[p.i] == "--otk") {
        o.otk = true;
      } else if (p.Value("--serial", o.listSerial) || p.Value("--from", o.from) ||
                 p.Value("--to", o.to) || p.Value("--limit", o.limit) ||
                 p.Value("--format", format)) {
        if (p.failed) return false;
        if (!format.empty()) {
          if (format != "tsv" && format != "text")
            return p.Fail("--format: text или tsv: " + format);
          o.tsv = format == "tsv";
        }
      } else {
        return unexpected();
      }
    }
    std::string digits = o.listSerial;
    digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
    if (!o.listSerial.empty() && (!AllDigits(digits) || digits.size() > 10))
      return p.Fail("--serial: серийный номер из цифр: " + o.listSerial);
    for (const std::string* d : {&o.from, &o.to}) {
      if (!d->empty() && !ParseIsoDate(*d, nullptr, nullptr, nullptr))
        return p.Fail("дата в виде ГГГГ-ММ-ДД: " + *d);
    }
    // ISO dates compare as texts.
    if (!o.from.empty() && !o.to.empty() && o.from > o.to)
      return p.Fail("--from " + o.from + " позже --to " + o.to);
    if (!o.limit.empty() && (!AllDigits(o.limit) || o.limit.size() > 9 || std::stoi(o.limit) == 0))
      return p.Fail("--limit: целое число больше 0: " + o.limit);
  } else if (cmd == "stats") {
    o.command = FrontEndCommand::kStats;
    for (; p.i < args.size(); ++p.i) {
      std::string format;
      if (args[p.i] == "--otk") {
        o.otk = true;
      } else if (p.Value("--from", o.from) || p.Value("--to", o.to) ||
                 p.Value("--format", format)) {
        if (p.failed) return false;
        if (!format.empty()) {
          if (format != "tsv" && format != "text" && format != "csv")
            return p.Fail("--format: text, tsv или csv: " + format);
          o.statsFormat = format;
        }
      } else {
        return unexpected();
      }
    }
    for (const std::string* d : {&o.from, &o.to}) {
      if (!d->empty() && !ParseIsoDate(*d, nullptr, nullptr, nullptr))
        return p.Fail("дата в виде ГГГГ-ММ-ДД: " + *d);
    }
    if (!o.from.empty() && !o.to.empty() && o.from > o.to)
      return p.Fail("--from позже --to: " + o.from + " " + o.to);
  } else if (cmd == "history") {
    o.command = FrontEndCommand::kHistory;
    if (!positional(o.serial, "серийный номер")) return false;
    std::string digits = o.serial;
    digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
    if (!AllDigits(digits) || digits.size() > 10)
      return p.Fail("серийный номер из цифр: " + o.serial);
  } else {
    return p.Fail("неизвестная команда " + cmd);
  }
  if (p.i < args.size()) return unexpected();
  return true;
}

}  // namespace zr3
