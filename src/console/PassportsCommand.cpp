#include "console/PassportsCommand.h"

#include <algorithm>

#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "export/ArshinExport.h"
#include "storage/ResultsStickers.h"

namespace zr3 {

namespace {

// Lets a parse step set the reason and return false in one statement. With a null `error` the text
// is dropped.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool ParsePassportsArgs(const std::vector<std::string>& args, size_t i, PassportsCommandOptions& o,
                        std::string* error) {
  o = PassportsCommandOptions{};
  auto value = [&](const std::string& name, std::string& out) {
    if (i + 1 >= args.size() || args[i + 1].empty())
      return Fail(error, "параметру " + name + " нужно значение");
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
      if (!IsArshinInputSafe(o.metrologist))
        return Fail(error, "--metrologist: имя не может содержать «[», «]» или перевод строки");
    } else if (a == "--stickers") {
      if (!value(a, o.firstSticker)) return false;
      if (!results::IsStickerNumber(o.firstSticker))
        return Fail(error, "--stickers: номер наклейки из 11 цифр: " + o.firstSticker);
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
      const size_t eq = a.find('=');
      const std::string serialText = a.substr(0, eq);
      if (serialText.find_first_of("0123456789") == std::string::npos)
        return Fail(error, "passports: не серийный номер: " + a);
      const uint64_t n = DigitsToNumber(serialText);
      if (n > UINT32_MAX) return Fail(error, "passports: слишком большой серийный номер: " + a);
      const uint32_t serial = static_cast<uint32_t>(n);
      if (std::find(o.serials.begin(), o.serials.end(), serial) == o.serials.end())
        o.serials.push_back(serial);
      if (eq != std::string::npos) {
        // Written as on the sticker, with or without its dashes.
        std::string sticker = a.substr(eq + 1);
        std::erase(sticker, '-');
        if (!results::IsStickerNumber(sticker))
          return Fail(error, "passports: номер наклейки из 11 цифр: " + a);
        for (const auto& [other, given] : o.stickers)
          if (other != serial && given == sticker)
            return Fail(error, "passports: номер наклейки " + sticker + " указан дважды");
        o.stickers[serial] = sticker;
      }
    }
  }
  if (o.serials.empty()) return Fail(error, "команде passports нужен серийный номер");
  if (!o.passportPdf && !o.protocolPdf && !o.print && o.metrologist.empty() && o.stickers.empty() &&
      o.firstSticker.empty())
    return Fail(error, kPassportsNothingAskedMessage);
  return true;
}

std::string PassportsUsage() {
  return "  passports НОМЕР[=НАКЛЕЙКА]... [--stickers ПЕРВЫЙ] [--engineer ИМЯ] [--date ГГГГ-ММ-ДД]\n"
         "            [--duplicate] [--no-next-date] [--passport-pdf] [--protocol-pdf]\n"
         "            [--metrologist ИМЯ] [--print]\n"
         "                      паспорта приборов по последним записям (как «Печать паспортов\n"
         "                      (списком)...»): PDF-файлы, протоколы, реестр и выгрузка для ARSHIN\n"
         "                      (с --metrologist); печатает по строке на файл (passport:,\n"
         "                      protocol:, register:, arshin:); без --print принтер не нужен;\n"
         "                      нужен хотя бы один из --passport-pdf, --protocol-pdf, --print,\n"
         "                      --metrologist или номер наклейки; код 0, только когда записано\n"
         "                      всё заказанное, иначе 1 и строка error: на каждый прибор и файл,\n"
         "                      которых нет (и на каждую невыгруженную запись). НАКЛЕЙКА - 11\n"
         "                      цифр номера наклейки годного прибора; --stickers раздает номера\n"
         "                      ПЕРВЫЙ, ПЕРВЫЙ+1, ... годным приборам без сохраненного номера\n";
}

}  // namespace zr3
