#include "console/PassportsCommand.h"

#include <algorithm>

#include "app/FileHelpers.h"

namespace zr3 {

namespace {

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool ParsePassportsArgs(const std::vector<std::string>& args, size_t i,
                        PassportsCommandOptions& o, std::string* error) {
  o = PassportsCommandOptions{};
  auto value = [&](const std::string& name, std::string& out) {
    if (i + 1 >= args.size() || args[i + 1].empty()) return Fail(error, "параметру " + name + " нужно значение");
    out = args[++i];
    return true;
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    if (a == "--engineer") {
      if (!value(a, v)) return false;
      o.engineer = v;
    } else if (a == "--date") {
      if (!value(a, v)) return false;
      SystemTime t;
      if (v.size() != 10 || !SystemTime::FromIsoText(v, t) || t.month < 1 || t.month > 12 ||
          t.day < 1 || t.day > DaysInMonth(t.year, t.month))
        return Fail(error, "--date: дата в виде ГГГГ-ММ-ДД: " + v);
      o.date = SystemTime::Make(t.year, t.month, t.day);
    } else if (a == "--metrologist") {
      if (!value(a, o.metrologist)) return false;
    } else if (a == "--duplicate") {
      o.duplicate = true;
    } else if (a == "--no-next-date") {
      o.noNextDate = true;
    } else if (a == "--passport-pdf") {
      o.passportPdf = true;
    } else if (a == "--protocol-pdf") {
      o.protocolPdf = true;
    } else if (a == "--print") {
      o.print = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail(error, "лишний аргумент " + a + " для команды passports");
    } else {
      if (a.find_first_of("0123456789") == std::string::npos)
        return Fail(error, "passports: не серийный номер: " + a);
      const uint64_t n = DigitsToNumber(a);
      if (n > UINT32_MAX) return Fail(error, "passports: слишком большой серийный номер: " + a);
      const uint32_t serial = static_cast<uint32_t>(n);
      if (std::find(o.serials.begin(), o.serials.end(), serial) == o.serials.end())
        o.serials.push_back(serial);
    }
  }
  if (o.serials.empty()) return Fail(error, "команде passports нужен серийный номер");
  return true;
}

std::string PassportsUsage() {
  return "  passports НОМЕР... [--engineer ИМЯ] [--date ГГГГ-ММ-ДД] [--duplicate] [--no-next-date]\n"
         "            [--passport-pdf] [--protocol-pdf] [--metrologist ИМЯ] [--print]\n"
         "                      паспорта приборов по последним записям (как «Печать паспортов\n"
         "                      (списком)...»): PDF-файлы, протоколы, реестр и выгрузка для ARSHIN\n"
         "                      (с --metrologist); печатает по строке на файл (passport:,\n"
         "                      protocol:, register:, ...); без --print принтер не нужен\n";
}

}  // namespace zr3
