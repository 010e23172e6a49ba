#include "console/ExportCommand.h"

#include "app/CHeatMeterVestoraApp.h"
#include "app/ChildProcess.h"
#include "app/Settings.h"
#include "console/ConsoleArgs.h"
#include "console/ListCommand.h"
#include "export/ArshinExport.h"
#include "storage/ResultsStore.h"
#include "verification/StoredExport.h"

namespace zr3 {

namespace fs = std::filesystem;

namespace {

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool ParseExportArgs(const std::vector<std::string>& args, size_t i, ExportCommandOptions& o,
                     bool* otk, std::string* error) {
  o = ExportCommandOptions{};
  std::string from, to, type;
  auto value = [&](const std::string& name, std::string& out) {
    if (i + 1 >= args.size() || args[i + 1].empty())
      return Fail(error, "параметру " + name + " нужно значение");
    out = args[++i];
    return true;
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--from") {
      if (!value(a, from)) return false;
    } else if (a == "--to") {
      if (!value(a, to)) return false;
    } else if (a == "--metrologist") {
      if (!value(a, o.metrologist)) return false;
      if (!IsArshinInputSafe(o.metrologist))
        return Fail(error, "--metrologist: имя не может содержать «[», «]» или перевод строки");
    } else if (a == "--type") {
      if (!value(a, type)) return false;
      if (type != "primary" && type != "periodical")
        return Fail(error, "--type: primary или periodical: " + type);
      o.primary = type == "primary";
    } else if (a == "--otk") {
      if (otk) *otk = true;
    } else {
      return Fail(error, "лишний аргумент " + a + " для команды export");
    }
  }
  if (from.empty() || to.empty()) return Fail(error, "команде export нужны --from и --to");
  int y = 0, m = 0, d = 0;
  if (!ParseIsoDate(from, &y, &m, &d))
    return Fail(error, "--from: дата в виде ГГГГ-ММ-ДД: " + from);
  o.from = SystemTime::Make(y, m, d);
  if (!ParseIsoDate(to, &y, &m, &d)) return Fail(error, "--to: дата в виде ГГГГ-ММ-ДД: " + to);
  o.to = SystemTime::Make(y, m, d);
  if (o.to.ToEpochSeconds() < o.from.ToEpochSeconds()) return Fail(error, "--to раньше --from");
  return true;
}

std::string ExportUsage() {
  return "  export --from ГГГГ-ММ-ДД --to ГГГГ-ММ-ДД [--metrologist ИМЯ]\n"
         "         [--type primary|periodical] [--otk]\n"
         "                      выгрузка для ФГИС «Аршин» всех записей режима за эти дни (по дате\n"
         "                      печати) с сохранёнными номерами наклеек: файл на день\n"
         "                      (zr3_ГГГГММДД.xml; больше 5 МБ - пакеты _2, _3, ...); печатает\n"
         "                      arshin: на файл и error: на каждую невыгруженную запись;\n"
         "                      вид поверки по умолчанию периодическая\n";
}

int RunExportCommand(const ExportCommandOptions& o, const StartupContext& ctx, IUserInterface& ui,
                     std::ostream& out, std::ostream& err) {
  ResultsStore db;
  db.File().SetDefaultEngineer(ReadSetting(settings::kDefaultEngineer));
  if (!db.File().OpenAtStartup(ctx.ResultsFolder(), &ui)) return 1;

  ListFilter filter;
  filter.mode = ctx.Mode();
  filter.from = o.from;
  filter.to = o.to;
  std::vector<ResultsRecord> records;
  if (!ListRecords(db, filter, records, &ui)) return 1;
  // Newest first: the day groups are taken from the end, so the files come
  // oldest day first.

  const fs::path programDir = ctx.ProgramDir();
  std::vector<std::string> problems;
  const ArshinParameters parameters =
      LoadArshinParameters(programDir / kArshinFolder / kArshinParametersFile, &problems);
  for (const std::string& p : problems) ui.OnLog(p + "\r\n");
  ArshinExportSetup setup;
  setup.exportFolder = DocumentFolder(programDir / kArshinFolder);  // ARSHIN/УЧЕБНЫЙ in training
  setup.exporter = FindHelperProgram(programDir, kArshinExporterProgram);
  const ArshinExportOutcome e =
      ExportStoredToArshin(db, records, parameters, o.primary, o.metrologist, setup, ui);
  for (const fs::path& f : e.written) out << "arshin: " << f.string() << '\n';
  const std::vector<std::string> errors = e.ErrorLines();
  out.flush();
  for (const std::string& line : errors) err << "error: " << line << '\n';
  err.flush();
  return !records.empty() && errors.empty() && !e.written.empty() ? 0 : 1;
}

}  // namespace zr3
