// The operator's dialogs and tool windows as the main window opens them:
// every command reaches its window, a confirmed settings dialog moves the
// results file, the report data window rewrites the shown report of a run
// (with the report header's equipment lines) and its stored record, and
// passport printing opens its list with the serials of the last protocol list.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include "WindowTestSupport.h"
#include "app/Settings.h"
#include "storage/ResultsQuery.h"
#include "storage/ResultsStore.h"
#include "verification/StartupContext.h"
#include "windows/ArchiveSearchDialog.h"
#include "windows/CommandTable.h"
#include "windows/MainWindow.h"
#include "windows/OperatorCommands.h"
#include "windows/ReportDataWindow.h"
#include "windows/ReportViewer.h"
#include "windows/StatisticsWindow.h"

namespace zr3::test {

namespace {

namespace fs = std::filesystem;

struct Window {
  // `root`: what runs go to (nullptr: the real devices).
  explicit Window(ProgramHome& home, const CompositionRoot* root = nullptr) {
    ctx.Start({home.Path(), false, {}});
    MainWindowOptions o;
    o.root = root;
    o.probePorts = false;
    o.startupDelayMs = 0;
    w = std::make_unique<MainWindow>(ctx, o);
    w->show();
    WaitUntil([&] { return w->StartupDone() && w->Viewer()->PageLoaded(); });
  }
  // The verifier list of the current mode in the results file, as the
  // window reads it.
  void SeedVerifiers(const std::vector<std::string>& names) {
    w->Results().WriteVerifierNames(names, ctx.Mode());
    w->ResultsChanged();
  }
  StartupContext ctx;
  std::unique_ptr<MainWindow> w;
};

// Runs `step` on the modal dialog `name` once the command has opened it
// (from inside the command's own wait); `opened` tells whether it came.
void WhenOpen(const QString& name, std::function<void(QDialog*)> step, bool* opened) {
  *opened = false;
  QTimer::singleShot(0, [name, step, opened] {
    QDialog* d = nullptr;
    if (!WaitUntil([&] { return (d = OpenDialog(name)) != nullptr; }, 10000)) return;
    *opened = true;
    step(d);
  });
}

void ClickButton(QWidget* parent, const char* id) {
  if (auto* b = parent->findChild<QPushButton*>(id)) b->click();
}

QString PageText(ReportViewer* v) {
  QString text;
  bool done = false;
  v->page()->toPlainText([&](const QString& t) {
    text = t;
    done = true;
  });
  WaitUntil([&] { return done; });
  return text;
}

// Two stored devices, listed in the protocol list so that the passport
// command offers them.
void SeedPassportDevices(MainWindow& w, bool* listed) {
  for (uint32_t serial : {4242u, 5151u}) {
    ResultsRecord r;
    r.version.SetDeviceType(0x1702);
    r.version.SetHardwareVersion(0x0502);
    r.version.SetModelCode(1);
    r.version.SetPlatformWord(0x0502);
    r.version.SetSerialNumber(serial);
    r.date = {2024, 3, 2, 5, 10, 0, 0, 0};
    r.printDate = r.date;
    r.verifier = "Петров П.П.";
    if (!w.Results().WriteResult(r, nullptr, false)) return;
  }
  WhenOpen(
      "ProtocolListDialog",
      [](QDialog* d) {
        auto* serial = d->findChild<QLineEdit*>("1033");
        for (const char* s : {"4242", "5151"}) {
          QTest::keyClicks(serial, s);
          QTest::keyClick(serial, Qt::Key_Return);
        }
        ClickButton(d, "1");
      },
      listed);
  w.Execute(cmd::kProtocolList);
}

}  // namespace

class OperatorCommandsTest : public QObject {
  Q_OBJECT
 private slots:
  void EveryCommandOpensItsWindowFromTheMainWindow();
  void ConfirmedSettingsMoveTheResultsFile();
  void ReportDataWindowRewritesTheShownRunReport();
  void PassportPrintingOpensItsListWithTheProtocolListsSerials();
  void PassportRunIsAJobWhileTheWindowGoesOn();
};

void OperatorCommandsTest::EveryCommandOpensItsWindowFromTheMainWindow() {
  ProgramHome home;
  Window win(home);
  MainWindow& w = *win.w;
  win.SeedVerifiers({"Иванов И.И.", "Петров П.П."});
  QVERIFY(w.Action(cmd::kChooseVerifier)->isEnabled());

  // The modal ones: opened over the main window, then cancelled.
  struct Case {
    int command;
    const char* dialog;
    const char* title;
  };
  const Case modal[] = {
      {cmd::kProgramSettings, "SettingsDialog", "Параметры"},
      {cmd::kArshinParameters, "ArshinParametersDialog", "Параметры выгрузки в ФГИС «Аршин»"},
      {cmd::kChooseVerifier, "VerifierListDialog", "Выбрать поверителя"},
      {cmd::kEditVerifiers, "VerifierListDialog", "Редактировать список поверителей"},
      {cmd::kConditions, "ConditionsDialog", "Условия поверки"},
      {cmd::kProtocolList, "ProtocolListDialog", "Протоколы поверки"},
      {cmd::kAcceptanceControl, "SerialInputDialog", "Введите серийный номер"},
  };
  for (const Case& c : modal) {
    QString title;
    QWidget* parent = nullptr;
    bool opened = false;
    WhenOpen(
        c.dialog,
        [&](QDialog* d) {
          title = d->windowTitle();
          parent = d->parentWidget();
          d->reject();
        },
        &opened);
    w.Execute(c.command);
    QVERIFY2(opened, c.dialog);
    QCOMPARE(title, QString::fromUtf8(c.title));
    QVERIFY2(parent == &w, c.dialog);
  }
  // Cancel chose nothing and showed nothing.
  QVERIFY(w.Verifier().empty());
  QVERIFY(!w.Viewer()->ShowsReport());

  // The modeless ones: the archive search is shown (once, however often it
  // is asked for); the report data window is shown and hidden, its
  // visibility kept in the profile and checked in the menu.
  OperatorCommands& commands = w.Commands();
  QVERIFY(commands.ArchiveSearch() && !commands.ArchiveSearch()->isVisible());
  w.Execute(cmd::kArchiveReports);
  w.Execute(cmd::kArchiveReports);
  QVERIFY(commands.ArchiveSearch()->isVisible());
  QCOMPARE(commands.ArchiveSearch()->parentWidget(), static_cast<QWidget*>(&w));
  QVERIFY(commands.ReportData() && !commands.ReportData()->isVisible());
  w.Execute(cmd::kReportData);
  QVERIFY(commands.ReportData()->isVisible());
  QVERIFY(w.Action(cmd::kReportData)->isChecked());
  QCOMPARE(ReadSetting(home.Settings(), settings::kReportPropertiesShow), 1);
  w.Execute(cmd::kReportData);
  QVERIFY(!commands.ReportData()->isVisible());
  QVERIFY(!w.Action(cmd::kReportData)->isChecked());
  QCOMPARE(ReadSetting(home.Settings(), settings::kReportPropertiesShow), 0);
  // The statistics window: one, over the open results file, computing at once.
  w.Execute(cmd::kStatistics);
  w.Execute(cmd::kStatistics);
  const auto windows = w.findChildren<StatisticsWindow*>();
  QCOMPARE(windows.size(), 1);
  QVERIFY(windows.front()->isVisible());
  QVERIFY(WaitUntil([&] { return !windows.front()->Busy(); }));
  QCOMPARE(windows.front()->Shown().devices, int64_t{0});
  windows.front()->close();
}

void OperatorCommandsTest::ConfirmedSettingsMoveTheResultsFile() {
  ProgramHome home;
  TempDir other;
  {
    // The other folder's results file already holds a verifier list.
    ResultsStore db;
    QVERIFY(db.File().OpenAtStartup(other.path(), nullptr));
    QVERIFY(db.WriteVerifierNames({"Сидоров С.С."}, 0));
  }
  Window win(home);
  MainWindow& w = *win.w;
  const fs::path before = w.Results().File().Path();
  QCOMPARE(before, home / "PDB.sqlite");
  QVERIFY(!w.Action(cmd::kChooseVerifier)->isEnabled());

  // Both folders moved to the other one; Cancel first, then OK.
  for (const char* button : {"2", "1"}) {
    bool opened = false;
    WhenOpen(
        "SettingsDialog",
        [&](QDialog* d) {
          d->findChild<QCheckBox*>("1004")->setChecked(false);
          d->findChild<QLineEdit*>("1008")->setText(QString::fromStdString(other.path().string()));
          d->findChild<QCheckBox*>("1007")->setChecked(false);
          d->findChild<QLineEdit*>("1014")->setText(QString::fromStdString(other.path().string()));
          ClickButton(d, button);
        },
        &opened);
    w.Execute(cmd::kProgramSettings);
    QVERIFY(opened);
    if (std::string(button) == "2") {
      QCOMPARE(fs::path(w.Results().File().Path()), before);
      QVERIFY(w.VerifierNames().empty());
    }
  }
  QVERIFY(w.Results().File().IsOpen());
  QCOMPARE(fs::path(w.Results().File().Path()), other / "PDB.sqlite");
  QCOMPARE(ReadSetting(home.Settings(), settings::kUseWorkFolderDb), 0);
  QCOMPARE(win.ctx.Settings().workFolderPathDb, other.path().string());
  // The window follows the file: its verifier list, the command that needs
  // one, and where the report data window writes its page.
  QCOMPARE(w.VerifierNames(), std::vector<std::string>{"Сидоров С.С."});
  QVERIFY(w.Action(cmd::kChooseVerifier)->isEnabled());
  QCOMPARE(w.Commands().ReportData()->Targets().reportPath, other / "Report.htm");
  QCOMPARE(w.Commands().ReportData()->Targets().results, &w.Results());
}

void OperatorCommandsTest::ReportDataWindowRewritesTheShownRunReport() {
  ProgramHome home;
  home.ChooseStandAndVerifier("Иванов И.И.");
  // The protocol's header with the equipment lines of a header file.
  WriteSetting(home.Settings(), settings::kUseRostestHeader, 1);
  WriteSetting(home.Settings(), settings::kPathVestoraConditions,
               std::string(ZR3_SOURCE_DIR) + "/tests/fixtures/report-header/set2.ini");
  TestBench bench;
  Window win(home, &bench);
  MainWindow& w = *win.w;
  QCOMPARE(win.ctx.Header().Equipment().size(), size_t{4});
  QVERIFY(fs::exists(home / "Defaults" / "set1.ini"));  // written at start-up
  win.SeedVerifiers({"Иванов И.И.", "Петров П.П."});
  w.SetStartDialogs(std::make_unique<NoStartDialogs>());

  // Nothing shown yet: "Обновить отчет" does nothing.
  w.Execute(cmd::kReportData);
  ReportDataWindow* data = w.Commands().ReportData();
  QVERIFY(data->isVisible());
  QVERIFY(!data->UpdateReport());
  QVERIFY(!w.Viewer()->ShowsReport());

  w.Execute(cmd::kStartVerification);
  QVERIFY(WaitUntil([&] {
    for (QMessageBox* b : OpenBoxes()) Click(b, "Да") || Click(b, "OK");
    return w.Finished().size() == 1;
  }));
  QVERIFY(w.Finished().front().stored);
  QVERIFY(WaitUntil([&] { return w.Viewer()->ShowsReport() && w.Viewer()->PageLoaded(); }));
  QString text = PageText(w.Viewer());
  QVERIFY(text.contains("Иванов И.И."));
  QVERIFY(text.contains("Секундомер СОСпр-2б № 0071"));
  QVERIFY(!text.contains("Петров П.П."));

  auto* verifier = data->findChild<QComboBox*>("1041");
  QCOMPARE(verifier->count(), 2);
  // The fields show the run's record; its verifier is changed.
  QCOMPARE(verifier->currentText(), QString("Иванов И.И."));
  verifier->setCurrentIndex(1);
  // "Обновить отчет" asks first; the operator says "Да".
  bool asked = false;
  QTimer::singleShot(0, [&] {
    WaitUntil([] { return !OpenBoxes().empty(); }, 5000);
    for (QMessageBox* b : OpenBoxes()) asked = Click(b, "Да") || asked;
  });
  ClickButton(data, "1");
  QVERIFY(asked);
  QVERIFY(WaitUntil([&] { return w.Viewer()->PageLoaded(); }));
  text = PageText(w.Viewer());
  QVERIFY2(text.contains("Петров П.П."), qPrintable(text.left(400)));
  QVERIFY(text.contains("Секундомер СОСпр-2б № 0071"));
  QVERIFY(QString::fromStdString(w.Viewer()->CurrentReportText()).contains("Петров П.П."));
  QVERIFY(data->isVisible());
  // The run's record itself was changed in the results file.
  std::vector<ResultsRecord> rows;
  QVERIFY(w.Results().ReadResults(ResultsQuery::All(), rows, nullptr));
  QCOMPARE(rows.size(), size_t{1});
  QCOMPARE(rows[0].verifier, std::string("Петров П.П."));
}

void OperatorCommandsTest::PassportPrintingOpensItsListWithTheProtocolListsSerials() {
  ProgramHome home;
  Window win(home);
  MainWindow& w = *win.w;
  // The protocol list of both devices keeps their serials for the passports.
  bool opened = false;
  SeedPassportDevices(w, &opened);
  QVERIFY(opened);
  QCOMPARE(w.Commands().PassportSerials(), (std::vector<uint32_t>{4242, 5151}));

  // Cancel: nothing printed, no cursor left over.
  QString title;
  QWidget* parent = nullptr;
  QStringList rows;
  bool duplicateTicked = false, duplicateLocked = false;
  WhenOpen(
      "PassportListDialog",
      [&](QDialog* d) {
        title = d->windowTitle();
        parent = d->parentWidget();
        auto* list = d->findChild<QTableWidget*>("1035");
        for (int r = 0; r < list->rowCount(); ++r) rows << list->item(r, 1)->text();
        auto* duplicate = d->findChild<QCheckBox*>("1047");
        duplicateTicked = duplicate->isChecked();
        duplicateLocked = !duplicate->isEnabled();
        d->reject();
      },
      &opened);
  w.Execute(cmd::kPassportPrinting);
  QVERIFY(opened);
  QCOMPARE(title, QString("Печать паспортов"));
  QCOMPARE(parent, static_cast<QWidget*>(&w));
  QCOMPARE(rows, (QStringList{"004242", "005151"}));
  QVERIFY(duplicateTicked);
  QVERIFY(duplicateLocked);
  QVERIFY(!QApplication::overrideCursor());

  // OK: the records are found and the printer is asked for under the
  // arrow; a cancelled print draws nothing, and no cursor is left over.
  bool printOpened = false;
  Qt::CursorShape cursorAtPrint = Qt::BlankCursor;
  WhenOpen(
      "PassportListDialog",
      [&](QDialog* d) {
        WhenOpen(
            "PassportPrintDialog",
            [&](QDialog* print) {
              if (QApplication::overrideCursor())
                cursorAtPrint = QApplication::overrideCursor()->shape();
              print->reject();
            },
            &printOpened);
        ClickButton(d, "1");
      },
      &opened);
  w.Execute(cmd::kPassportPrinting);
  QVERIFY(opened);
  QVERIFY(printOpened);
  QCOMPARE(cursorAtPrint, Qt::ArrowCursor);
  QVERIFY(WaitUntil([&] { return !w.Commands().Passports().Running(); }));
  QVERIFY(!QApplication::overrideCursor());
  QVERIFY(!std::filesystem::exists(home / "PDF"));

  // Protocol PDFs asked for where no folder can be made: the run ends with
  // one box that lists every file not made.
  std::filesystem::create_directories(home / "PDF");
  test::WriteFileBytes(home / "PDF/REPORTS", "");
  QStringList boxes;
  bool polling = true;
  std::function<void()> poll = [&] {
    for (QMessageBox* b : OpenBoxes()) {
      boxes << b->text();
      Click(b, "OK");
    }
    if (polling) QTimer::singleShot(20, poll);
  };
  QTimer::singleShot(0, poll);
  WhenOpen(
      "PassportListDialog",
      [&](QDialog* d) {
        WhenOpen(
            "PassportPrintDialog", [&](QDialog* print) { print->reject(); }, &printOpened);
        d->findChild<QCheckBox*>("1056")->setChecked(true);
        ClickButton(d, "1");
      },
      &opened);
  w.Execute(cmd::kPassportPrinting);
  QVERIFY(opened);
  QVERIFY(WaitUntil([&] { return !w.Commands().Passports().Running() && !boxes.empty(); }));
  QTest::qWait(100);  // a second box would be open by now
  polling = false;
  QCOMPARE(boxes.size(), 1);
  QVERIFY2(boxes[0].startsWith("Не все документы созданы:"), qPrintable(boxes[0]));
  for (const char* serial : {"№4242: протокол не записан", "№4242: PDF протокола не записан",
                             "№5151: протокол не записан", "№5151: PDF протокола не записан"})
    QVERIFY2(boxes[0].contains(serial), qPrintable(boxes[0]));
}

// The run is the station's job: the command returns to the event loop at
// once, the progress window follows the run while a converter holds it,
// a second command is refused while it goes, and the end brings the one box
// of what was not made.
void OperatorCommandsTest::PassportRunIsAJobWhileTheWindowGoesOn() {
  ProgramHome home;
  // A protocol converter that holds the run until the test lets it go,
  // then fails.
  const fs::path go = home / "go";
  fs::create_directories(home / "Service/PDF");
  const fs::path converter = home / "Service/PDF/HTMLtoPDFConverter";
  test::WriteFileBytes(converter, "#!/bin/sh\nwhile [ ! -e '" + go.string() +
                                      "' ]; do sleep 0.02; done\nexit 3\n");
  fs::permissions(converter, fs::perms::owner_all);
  Window win(home);
  MainWindow& w = *win.w;
  bool opened = false;
  SeedPassportDevices(w, &opened);
  QVERIFY(opened);

  QStringList boxes;
  bool polling = true;
  std::function<void()> poll = [&] {
    for (QMessageBox* b : OpenBoxes()) {
      boxes << b->text();
      Click(b, "OK");
    }
    if (polling) QTimer::singleShot(20, poll);
  };
  QTimer::singleShot(0, poll);
  bool printOpened = false;
  WhenOpen(
      "PassportListDialog",
      [&](QDialog* d) {
        WhenOpen(
            "PassportPrintDialog", [&](QDialog* print) { print->reject(); }, &printOpened);
        d->findChild<QCheckBox*>("1056")->setChecked(true);
        ClickButton(d, "1");
      },
      &opened);
  w.Execute(cmd::kPassportPrinting);
  QVERIFY(opened);
  QVERIFY(printOpened);
  PassportPrintingCommand& passports = w.Commands().Passports();
  QVERIFY(passports.Running());
  QProgressDialog* progress = passports.ProgressWindow();
  QVERIFY(progress);
  QCOMPARE(progress->windowTitle(), QString("Печать паспортов"));
  QVERIFY(!progress->isModal());
  // Both protocols written, the job waits in the converter while the
  // window's event loop goes on.
  QVERIFY(WaitUntil([&] { return progress->labelText() == "PDF протоколов..."; }));
  QVERIFY(passports.Running());
  QVERIFY(!fs::exists(go));

  // A second passport command while it goes: refused with a box, no list.
  w.Execute(cmd::kPassportPrinting);
  QVERIFY(WaitUntil([&] { return !boxes.empty(); }));
  QCOMPARE(boxes.takeFirst(), QString("Печать паспортов уже выполняется. Дождитесь её окончания."));
  QVERIFY(!OpenDialog("PassportListDialog"));

  // Closing the window while it goes asks first; "Нет" keeps both.
  polling = false;
  QTest::qWait(60);
  boxes.clear();
  w.close();
  QMessageBox* question = nullptr;
  QVERIFY(WaitUntil([&] { return !OpenBoxes().empty() && (question = OpenBoxes().front()); }));
  QCOMPARE(question->text(), QString("Печать паспортов не закончена. Остановить её и выйти?"));
  QVERIFY(Click(question, "Нет"));
  QVERIFY(WaitUntil([&] { return OpenBoxes().empty(); }));
  QVERIFY(w.isVisible());
  QVERIFY(passports.Running());
  polling = true;
  QTimer::singleShot(0, poll);

  test::WriteFileBytes(go, "");
  QVERIFY(WaitUntil([&] { return !passports.Running() && !boxes.empty(); }));
  polling = false;
  QVERIFY(!passports.ProgressWindow());
  QCOMPARE(boxes.size(), 1);
  QVERIFY2(boxes[0].startsWith("Не все документы созданы:"), qPrintable(boxes[0]));
  for (const char* line : {"№4242: PDF протокола не записан", "№5151: PDF протокола не записан"})
    QVERIFY2(boxes[0].contains(line), qPrintable(boxes[0]));
  QVERIFY(!boxes[0].contains("протокол не записан:"));
  QVERIFY(fs::exists(home / "PDF/REPORTS/2024_03"));

  // "Остановить" while the converter holds the run: the window says it
  // stops after the device in hand, and the run ends before the passports'
  // step with both devices named.
  fs::remove(go);
  boxes.clear();
  polling = true;
  QTimer::singleShot(0, poll);
  WhenOpen(
      "PassportListDialog",
      [&](QDialog* d) {
        WhenOpen(
            "PassportPrintDialog", [&](QDialog* print) { print->reject(); }, &printOpened);
        d->findChild<QCheckBox*>("1054")->setChecked(true);
        d->findChild<QCheckBox*>("1056")->setChecked(true);
        ClickButton(d, "1");
      },
      &opened);
  w.Execute(cmd::kPassportPrinting);
  QVERIFY(opened);
  progress = passports.ProgressWindow();
  QVERIFY(progress);
  QVERIFY(WaitUntil([&] { return progress->labelText() == "PDF протоколов..."; }));
  QPushButton* stop = nullptr;
  for (QPushButton* b : progress->findChildren<QPushButton*>())
    if (b->text() == "Остановить") stop = b;
  QVERIFY(stop);
  stop->click();
  QVERIFY(progress->isVisible());
  QCOMPARE(progress->labelText(), QString("Остановка после текущего прибора..."));
  QVERIFY(passports.Running());
  test::WriteFileBytes(go, "");
  QVERIFY(WaitUntil([&] { return !passports.Running() && !boxes.empty(); }));
  polling = false;
  QCOMPARE(boxes.size(), 1);
  for (const char* line : {"№4242: документы созданы не все (остановлено оператором)",
                           "№5151: документы созданы не все (остановлено оператором)"})
    QVERIFY2(boxes[0].contains(line), qPrintable(boxes[0]));
}

ZR3_WINDOW_SUITE(OperatorCommandsTest);

}  // namespace zr3::test

#include "OperatorCommandsTest.moc"
