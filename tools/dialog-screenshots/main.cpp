// Draws each operator dialog with sample data and saves it as a PNG, for
// the documentation: zr3-dialog-screenshots OUTPUT_DIR (run under a display,
// e.g. xvfb-run).
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/Settings.h"
#include "export/ArshinParametersFile.h"
#include "reports/ReportHeader.h"
#include "storage/ResultsStore.h"
#include "verification/AcceptanceSheet.h"
#include "windows/AcceptanceControlWindow.h"
#include "windows/ArchiveSearchDialog.h"
#include "windows/ArshinParametersDialog.h"
#include "windows/ConditionsDialog.h"
#include "windows/InputDialog.h"
#include "windows/PassportListDialog.h"
#include "windows/ProtocolListDialog.h"
#include "windows/ReportDataWindow.h"
#include "windows/SettingsDialog.h"
#include "windows/VerifierListDialog.h"
#include "windows/WindowProgram.h"

using namespace zr3;
namespace fs = std::filesystem;

namespace {

// Set once in main before the first Shoot call, which builds each picture's path from it.
QString out;

void Shoot(QWidget& w, const char* name) {
  w.show();
  w.raise();
  w.activateWindow();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  const QString path = out + "/" + name + ".png";
  if (!w.grab().save(path))
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  else
    std::printf("%s\n", qPrintable(path));
  w.hide();
}

// The day goes into June 2025 unchanged and must be a valid day of that month; main passes 2 to 5.
ResultsRecord Sample(uint32_t serial, int day, const char* verifier) {
  ResultsRecord r;
  r.version.SetDeviceType(5890);
  r.version.SetModelCode(1);
  r.version.SetPlatformWord(0x0500);
  r.version.SetHardwareVersion(0x0502);
  r.version.SetSerialNumber(serial);
  r.date = r.printDate = SystemTime::Make(2025, 6, day, 10, 15, 0);
  r.verifier = verifier;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zr3::InstallRussianTranslations(app);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zr3-dialog-screenshots OUTPUT_DIR\n");
    return 2;
  }
  out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  const fs::path home = fs::temp_directory_path() / ("zr3-shots-" + std::to_string(getpid()));
  fs::create_directories(home);
  CProfileStore store(home / "settings.ini");
  ResultsStore db;
  db.File().OpenAtStartup(home, nullptr);
  for (int i = 0; i < 4; ++i) {
    ResultsRecord r = Sample(23000417 + i, 2 + i, i % 2 ? "Петров П.П." : "Иванов И.И.");
    db.WriteResult(r, nullptr, false);
  }
  db.SetStickerNumber(1, "24000000117", nullptr);
  db.SetStickerNumber(2, "24000000118", nullptr);
  ReportHeader header;
  header.SetDefaultEquipment();
  header.WriteDefaultHeaderFile(home, nullptr);

  {
    ProgramSettings s;
    s.useWorkFolderDb = 0;
    s.workFolderPathDb = "/srv/zr3/db";
    s.useRostestHeader = 1;
    s.pathVestoraConditions = ReportHeader::DefaultFilePath(home).string();
    SettingsDialog d(s, store, home, db, header);
    Shoot(d, "settings");
  }
  {
    std::vector<std::string> names{"Иванов И.И.", "Петров П.П.", "Сидорова А.В."};
    std::string chosen = "Петров П.П.";
    VerifierListDialog edit(names, chosen, true);
    Shoot(edit, "verifier-list-edit");
    VerifierListDialog select(names, chosen, false);
    Shoot(select, "verifier-list-select");
    MetrologistDialog metrologist(names, chosen);
    Shoot(metrologist, "metrologist");
  }
  {
    VerificationConditions c;
    c.Load(store);
    ConditionsDialog d(c, store);
    Shoot(d, "conditions");
  }
  {
    ProgramSettings s;
    ArchiveSearchDialog d(store, db, 0, s, header, {});
    d.SetArshinExport([](const std::vector<ResultsRecord>&) {});  // as with the exporter found
    d.findChild<QCheckBox*>("1023")->setChecked(false);
    d.findChild<QCheckBox*>("1024")->setChecked(true);
    d.findChild<QDateEdit*>("1027")->setDate(QDate(2025, 6, 1));
    d.findChild<QDateEdit*>("1029")->setDate(QDate(2025, 6, 30));
    d.Search();
    Shoot(d, "archive-search");
  }
  {
    ProtocolListDialog d(store, {"Иванов И.И.", "Петров П.П."}, false);
    auto* edit = d.findChild<QLineEdit*>("1033");
    for (const char* s : {"23-000417", "23-000418", "23-000420"}) {
      edit->setText(s);
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(edit, &enter);
    }
    d.findChild<QCheckBox*>("1061")->click();
    Shoot(d, "protocol-list");
  }
  {
    // As passport printing opens it after a protocol list of three devices.
    PassportListValues values;
    values.title = "Печать паспортов";
    values.serials.Assign({23000417, 23000418, 23000420});
    WriteSetting(store, settings::kEngineerFamily, std::string("Сидорова А.В."));
    values.stickers = {{23000418, "24000000119"}};
    PassportListDialog d(values, store, false);
    // The second device typed just now, the third judged unfit.
    d.SetStickerLookup(
        [](uint32_t serial) {
          PassportStickerInfo i;
          i.found = true;
          i.fit = serial != 23000420;
          if (serial == 23000417) i.stored = "24000000117";
          return i;
        },
        {});
    Shoot(d, "passport-list");
  }
  {
    ArshinParameters p;
    p.organizationWork = "ООО «Поверочная лаборатория»";
    p.organizationWorkCode = "ВЮА";
    p.certificateNumberWork = "RA.RU.311234";
    p.registerNumberOld = "40312-11";
    p.methodicOld = "МП 40312-11";
    p.registerNumberNew = "61127-17";
    p.methodicNew = "МП 2550-0123-2017";
    p.metrologists = {"Иванов И.И.", "Петров П.П."};
    p.referenceStandards = {"3.2.ВЮА.0012.2019", "3.2.ВЮА.0013.2019"};
    p.instruments = {{"Калибратор", "12345-06", "001", ""}, {"Термометр", "555-01", "", "ИНВ-7"}};
    SaveArshinParameters(home / "arshin_params.txt", p, nullptr);
    ArshinParametersDialog d(home / "arshin_params.txt");
    Shoot(d, "arshin-parameters");
  }
  {
    std::vector<std::string> names{"Иванов И.И.", "Петров П.П."};
    ReportDataWindow w(store, names, {}, {}, {});
    Shoot(w, "report-data");
  }
  {
    SerialInputDialog d;
    Shoot(d, "serial-input");
    AcceptanceControlWindow sheet(BuildAcceptanceSheet(Sample(23000417, 3, "")));
    Shoot(sheet, "acceptance-control");
  }
  db.File().Close();
  fs::remove_all(home);
  return 0;
}
