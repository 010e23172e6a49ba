#include "console/PassportsCommand.h"

#include <algorithm>
#include <memory>

#include <QGuiApplication>
#include <QPageLayout>
#include <QPrinter>

#include "app/ChildProcess.h"
#include "app/Cp1251.h"
#include "app/Clock.h"
#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "export/ArshinExport.h"
#include "printing/PassportFonts.h"
#include "verification/PassportRun.h"
#include "reports/PdfConversion.h"
#include "storage/ResultsDatabase.h"

namespace zr3 {

namespace fs = std::filesystem;

namespace {

constexpr int kExitFailedPassports = 1;

// The run's log lines and messages go to the front end's user interface.
class InterfaceReporter final : public IStorageReporter {
 public:
  explicit InterfaceReporter(IUserInterface& ui) : ui_(ui) {}
  void Log(const std::string& line) override { ui_.OnLog(line + "\r\n"); }
  int Message(const std::string& text, const std::string& caption, unsigned style) override {
    return ui_.Ask(Question{text, caption, style, {}});
  }

 private:
  IUserInterface& ui_;
};

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// Drawing text needs the GUI application object; a console run makes one
// for the command, off screen when there is no display.
std::unique_ptr<QGuiApplication> EnsureGuiApplication() {
  if (QCoreApplication::instance()) return nullptr;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "zr3-vestora";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

// The stored date of the passport list when it is a date, else today.
SystemTime StoredEngineerDate() {
  const int day = ReadSetting(settings::kEngineerDay);
  const int month = ReadSetting(settings::kEngineerMonth);
  const int year = ReadSetting(settings::kEngineerYear);
  if (day >= 1 && day <= 31 && month >= 1 && month <= 12 && year > 0)
    return SystemTime::Make(year, month, day);
  const SystemTime now = Clock().LocalNow();
  return SystemTime::Make(now.year, now.month, now.day);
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

int RunPassportsCommand(const PassportsCommandOptions& o, StartupContext& ctx,
                        IUserInterface& ui, std::ostream& out, std::ostream& err) {
  const std::unique_ptr<QGuiApplication> app = EnsureGuiApplication();
  InstallPassportFontSubstitution();
  InterfaceReporter reporter(ui);

  ResultsDatabase db;
  db.SetDefaultEngineer(ReadSetting(settings::kDefaultEngineer));
  if (!db.OpenAtStartup(ctx.ResultsFolder(), &reporter)) return kExitFailedPassports;
  // The protocols' equipment lines, as the window reads them at start-up.
  ctx.LoadReportHeader(&reporter);

  PassportRunRequest request;
  request.serials = o.serials;
  request.options.engineerName = o.engineer.value_or(ReadSetting(settings::kEngineerFamily));
  request.options.engineerDate = o.date.value_or(StoredEngineerDate());
  request.options.duplicate = o.duplicate;
  request.options.noNextDate = o.noNextDate;
  request.passportPdf = o.passportPdf;
  request.protocolPdf = o.protocolPdf;

  const fs::path programDir = ctx.ProgramDir();
  PdfConversion pdf = PdfConversion::FindConverters(programDir);
  const ArshinParameters parameters =
      LoadArshinParameters(programDir / kArshinFolder / kArshinParametersFile);

  PassportRunEnvironment env;
  SetPassportRunContext(env, ctx, FindHelperProgram(programDir, kArshinExporterProgram));
  env.db = &db;
  env.pdf = &pdf;
  env.arshinParameters = &parameters;
  env.metrologist = o.metrologist;
  env.exportRequired = !o.metrologist.empty();
  env.reporter = &reporter;

  std::unique_ptr<QPrinter> printer;
  if (o.print) {
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPageOrientation(QPageLayout::Landscape);
    env.choosePrinter = [&printer] { return printer.get(); };
  } else {
    env.drawWithoutPrinter = true;
  }

  const PassportRunOutcome outcome = RunPassports(request, env);
  for (const PassportRunFile& f : outcome.files) out << f.kind << ": " << f.path.string() << '\n';
  out.flush();
  for (const PassportRunFailure& f : outcome.failures) err << "error: " << PassportRunFailureText(f) << '\n';
  err.flush();
  return outcome.Complete() ? 0 : kExitFailedPassports;
}

}  // namespace zr3
