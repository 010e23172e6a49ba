#include "console/PassportsCommand.h"

#include <algorithm>

#include "app/Cp1251.h"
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
  // Names go onto the passport and into the export as Windows-1251.
  auto name = [&](const std::string& option, std::string& out) {
    if (!value(option, out)) return false;
    if (const std::string why = cp1251::RefusalText(out); !why.empty())
      return Fail(error, option + ": " + why);
    return true;
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    if (a == "--engineer") {
      if (!name(a, v)) return false;
      o.engineer = v;
    } else if (a == "--date") {
      if (!value(a, v)) return false;
      SystemTime t;
      if (v.size() != 10 || !SystemTime::FromIsoText(v, t) || t.month < 1 || t.month > 12 ||
          t.day < 1 || t.day > DaysInMonth(t.year, t.month))
        return Fail(error, "--date: дата в виде ГГГГ-ММ-ДД: " + v);
      o.date = SystemTime::Make(t.year, t.month, t.day);
    } else if (a == "--metrologist") {
      if (!name(a, o.metrologist)) return false;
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
  if (!o.passportPdf && !o.protocolPdf && !o.print && o.metrologist.empty())
    return Fail(error, kPassportsNothingAskedMessage);
  return true;
}

std::string PassportsUsage() {
  return "  passports НОМЕР... [--engineer ИМЯ] [--date ГГГГ-ММ-ДД] [--duplicate] [--no-next-date]\n"
         "            [--passport-pdf] [--protocol-pdf] [--metrologist ИМЯ] [--print]\n"
         "                      паспорта приборов по последним записям (как «Печать паспортов\n"
         "                      (списком)...»): PDF-файлы, протоколы, реестр и выгрузка для ARSHIN\n"
         "                      (с --metrologist); печатает по строке на файл (passport:,\n"
         "                      protocol:, register:, ...); без --print принтер не нужен;\n"
         "                      нужен хотя бы один из --passport-pdf, --protocol-pdf, --print,\n"
         "                      --metrologist; код 0, только когда записано всё заказанное,\n"
         "                      иначе 1 и строка error: на каждый прибор и файл, которых нет\n";
}

}  // namespace zr3
