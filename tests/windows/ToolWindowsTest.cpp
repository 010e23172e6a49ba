// The tool windows: the exchange monitor (line cap, clear, save in
// Windows-1251), the out-of-range list window, the input dialog, the stand
// port dialog, and an import through the import window.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>

#include "WindowTestSupport.h"
#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "storage/ResultsQuery.h"
#include "storage/ResultsStore.h"
#include "verification/StartupContext.h"
#include "windows/ExchangeMonitor.h"
#include "windows/ImportCommand.h"
#include "windows/ImportWindow.h"
#include "windows/InputDialog.h"
#include "windows/MainWindow.h"
#include "windows/OutOfRangeWindow.h"
#include "windows/StandPortDialog.h"

namespace zr3::test {

class ToolWindowsTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void MonitorNeverHoldsMoreThan15001Lines();
  void MonitorSavesItsTextAsWindows1251();
  void OutOfRangeRowsAreNumberedAcrossChecksAndCloseClears();
  void InputDialogRequiresTextAndSwallowsEnter();
  void PortDialogListsPresentPortsAndRefusesNoChoice();
  void ImportRunsBehindTheImportWindowAndReportsItsDuration();

 private:
  // The message boxes raised through the application's handler since init(), oldest first, each as
  // "text | caption".
  std::vector<std::string> messages_;
  std::unique_ptr<ProgramHome> home_;
  StartupContext ctx_;
};

// Qt Test calls this before each test function, so each one gets a new program folder, a restarted
// context and an empty message list.
void ToolWindowsTest::init() {
  home_ = std::make_unique<ProgramHome>();
  ctx_.Start({home_->Path(), false, {}});
  messages_.clear();
  // Takes the place of the real box: the text is recorded and 1 is returned at once, so no test
  // waits for a click.
  SetAppMessageBoxHandler([this](const std::string& t, const std::string& c, unsigned) {
    messages_.push_back(t + " | " + c);
    return 1;
  });
}

// The handler captures this object, so it is taken out again after each test and cannot be called
// once the object is gone.
void ToolWindowsTest::cleanup() { SetAppMessageBoxHandler({}); }

void ToolWindowsTest::MonitorNeverHoldsMoreThan15001Lines() {
  ExchangeMonitor m;
  for (int i = 1; i <= 15010; ++i) m.AppendLine("Прибор line " + std::to_string(i) + "\r\n");
  QPlainTextEdit* t = m.TextControl();
  QCOMPARE(t->blockCount(), 15000);
  QCOMPARE(t->document()->firstBlock().text(), QString("Прибор line 11"));
  QCOMPARE(t->document()->lastBlock().text(), QString("Прибор line 15010"));
  // The log and the control are trimmed separately, so both counts are checked; if they drifted
  // apart, the saved text would differ from the one on screen.
  QCOMPARE(m.Log().Lines(), size_t{15000});
  QCOMPARE(t->font().family(), QString("Courier New"));
  m.ClearContents();
  QCOMPARE(t->toPlainText(), QString());
  QCOMPARE(m.Log().Lines(), size_t{0});
}

void ToolWindowsTest::MonitorSavesItsTextAsWindows1251() {
  ExchangeMonitor m;
  m.AppendLine("ПЛН5 ->: 01 02\r\n");
  m.AppendLine("Прибор ->: 03\r\n");
  // The doubled extension is reduced to one, which is why the file is read back as log.txt below.
  QVERIFY(m.SaveContentsTo((*home_ / "log.txt.txt").string()));
  const std::string bytes = ReadFileBytes(*home_ / "log.txt");
  // "П" is 0xCF in Windows-1251.
  QCOMPARE(static_cast<unsigned char>(bytes[0]), 0xCFu);
  std::string text, error;
  // Reading the file back must give the appended text exactly, with its Cyrillic letters and its
  // CR LF line ends.
  QVERIFY(gReadTxtFile(*home_ / "log.txt", text, error));
  QCOMPARE(text, std::string("ПЛН5 ->: 01 02\r\nПрибор ->: 03\r\n"));
  // A bare name without a folder is refused; the message arrives through the handler set in
  // init().
  QVERIFY(!m.SaveContentsTo("report"));
  QCOMPARE(messages_.back(), std::string("Ошибка выполнения! | Ошибка"));
}

void ToolWindowsTest::OutOfRangeRowsAreNumberedAcrossChecksAndCloseClears() {
  OutOfRangeList list;
  OutOfRangeWindow w(list);
  QCOMPARE(w.windowTitle(), QString("Параметры вне диапазона"));
  QTreeWidget* rows = w.Rows();
  QCOMPARE(rows->headerItem()->text(0), QString("№"));
  QCOMPARE(rows->columnWidth(1), 75);
  list.Append({{"t1.1", "°С", 0.5f, 2.0f, 2.125f}, {"t2.1", "°С", 1, 2, 3}});
  w.RefillAndShow();
  list.Append({{"P1.1", "МПа", 0, 1, 1.5f}, {"P2.1", "МПа", 0, 1, 1.5f}});
  w.RefillAndShow();
  // The list keeps the rows of both checks, 2 + 2 = 4, and each refill rebuilds the control from
  // it. Adding to the rows already there would give 2 + 4 = 6.
  QCOMPARE(rows->topLevelItemCount(), 4);
  QCOMPARE(rows->topLevelItem(0)->text(0), QString("1"));
  QCOMPARE(rows->topLevelItem(0)->text(1), QString("t1.1(°С)"));
  QCOMPARE(rows->topLevelItem(0)->text(2), QString("0.5 - 2.0"));
  QCOMPARE(rows->topLevelItem(0)->text(3), QString("2.125"));
  QCOMPARE(rows->topLevelItem(3)->text(0), QString("4"));
  // Index 2 is the first row of the second check: new rows go after the old ones and the numbering
  // carries on.
  QCOMPARE(rows->topLevelItem(2)->text(1), QString("P1.1(МПа)"));
  // "Закрыть" clears; the next check shows only its own entries.
  w.findChild<QPushButton*>("2")->click();
  QVERIFY(!w.isVisible());
  // The window works on the caller's list by reference, so closing it empties that list as well as
  // the view.
  QVERIFY(list.Empty());
  list.Append({{"t1.2", "°С", 0, 1, 2}});
  w.RefillAndShow();
  QCOMPARE(rows->topLevelItemCount(), 1);
  // Enter closes and clears as well.
  QTest::keyClick(&w, Qt::Key_Return);
  QVERIFY(!w.isVisible());
  QVERIFY(list.Empty());
}

void ToolWindowsTest::InputDialogRequiresTextAndSwallowsEnter() {
  InputDialog d("Введите серийный номер", "Серийный номер", "", true);
  d.show();
  QCOMPARE(d.windowTitle(), QString("Введите серийный номер"));
  QTest::keyClick(d.Edit(), Qt::Key_Return);  // swallowed
  QVERIFY(d.isVisible());
  QVERIFY(messages_.empty());
  // OK with nothing typed: the box over the dialog, answered with its OK.
  QString said;
  // The click below does not return until the box is answered, so the answer has to be queued
  // beforehand. The timer fires inside the box's own event loop, waits for the box, notes its text
  // and presses OK. Without it the test would hang at the click.
  QTimer::singleShot(0, [&] {
    QVERIFY(test::WaitUntil([] { return !test::OpenBoxes().empty(); }));
    QMessageBox* box = test::OpenBoxes().front();
    said = box->text() + " | " + box->windowTitle();
    QVERIFY(box->parentWidget() == &d);
    test::Click(box, "OK");
  });
  d.findChild<QPushButton*>("1")->click();
  // Refusing the empty text leaves the dialog open for another try.
  QVERIFY(d.isVisible());
  QCOMPARE(said, QString("Введите \"Серийный номер\" | Информация"));
  QTest::keyClicks(d.Edit(), "12-345678");
  // Enter is swallowed with text in the field too; the OK button is what accepts.
  QTest::keyClick(d.Edit(), Qt::Key_Return);
  QVERIFY(d.isVisible());
  d.findChild<QPushButton*>("1")->click();
  QVERIFY(!d.isVisible());
  QCOMPARE(d.result(), int(QDialog::Accepted));
  QCOMPARE(d.Text(), std::string("12-345678"));
}

void ToolWindowsTest::PortDialogListsPresentPortsAndRefusesNoChoice() {
  PortTable t;
  // Indices 0, 4 and 9 are COM1, COM5 and COM10. The list holds just these three, so a position in
  // it is not a port number: position 2 is COM10.
  t.present[0] = t.present[4] = t.present[9] = 1;
  StandPortDialog d(t, 5, [](int n) { return "/dev/ttyUSB" + std::to_string(n); });
  d.show();
  auto* list = d.findChild<QComboBox*>("1001");
  QCOMPARE(list->count(), 3);
  QCOMPARE(list->itemText(2), QString("COM10"));
  QCOMPARE(list->currentText(), QString("COM5"));  // the current port preselected
  // The path comes from the function passed to the constructor, called with the port number 5 and
  // not with the list index.
  QCOMPARE(d.PathLabel()->text(), QString("Устройство: /dev/ttyUSB5"));
  QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(), QString("/dev/ttyUSB1"));
  // Index -1 clears the selection. accept() then reports the missing choice and keeps the dialog
  // open, instead of closing with no port.
  list->setCurrentIndex(-1);
  d.accept();
  QVERIFY(d.isVisible());
  QCOMPARE(messages_.back(), std::string("Не выбран СОМ-порт для подключения ПЛН5! | Информация"));
  list->setCurrentIndex(2);
  d.accept();
  QVERIFY(!d.isVisible());
  // The result is the port number behind the entry, 10, not its index 2.
  QCOMPARE(d.Port(), 10);
}

void ToolWindowsTest::ImportRunsBehindTheImportWindowAndReportsItsDuration() {
  // A second station's results file with one record.
  TempDir other;
  {
    ResultsStore db;
    QVERIFY(db.File().OpenAtStartup(other.path(), nullptr));
    ResultsRecord r;
    r.version.SetDeviceType(0x1702);
    r.version.SetHardwareVersion(0x0502);
    r.version.SetModelCode(1);
    r.version.SetPlatformWord(0x0502);
    r.version.SetSerialNumber(4242);
    r.date = {2024, 3, 2, 5, 10, 0, 0, 0};
    r.printDate = r.date;
    r.verifier = "Петров П.П.";
    QVERIFY(db.WriteResult(r, nullptr, false));
  }
  MainWindowOptions o;
  o.probePorts = false;
  o.startupDelayMs = 0;
  MainWindow w(ctx_, o);
  w.show();
  QVERIFY(WaitUntil([&] { return w.StartupDone(); }));
  ImportCommand& import = *w.Import();
  QVERIFY(w.Action(cmd::kImportData)->isEnabled());
  bool sawWindow = false;
  QString sawText;
  QVERIFY(import.Start(w.Results().File().Path(), (other.path() / "PDB.sqlite").string()));
  QVERIFY(!w.Action(cmd::kImportData)->isEnabled());
  QMessageBox* duration = nullptr;
  QVERIFY(WaitUntil([&] {
    if (import.Window()->isVisible()) {
      sawWindow = true;
      if (import.Window()->Text() != "---") sawText = import.Window()->Text();
    }
    for (QMessageBox* b : OpenBoxes())
      if (b->text().startsWith("Импорт завершен.")) duration = b;
    return duration != nullptr;
  }));
  QVERIFY(sawWindow);
  QCOMPARE(import.Window()->windowTitle(), QString("Импорт данных"));
  QVERIFY(!import.Window()->isVisible());
  QVERIFY(QRegularExpression("^Импорт завершен. Процесс занял \\d\\d:\\d\\d:\\d\\d \\(чч:мм:сс\\)$")
              .match(duration->text())
              .hasMatch());
  QCOMPARE(w.StatusControl(1012)->text(), QString("Импорт завершен..."));
  Click(duration, "OK");
  QVERIFY(WaitUntil([&] { return !import.Running() && w.Action(cmd::kImportData)->isEnabled(); }));
  QVERIFY(import.LastResult());
  std::vector<ResultsRecord> rows;
  QVERIFY(w.Results().ReadResults(ResultsQuery::All(), rows, nullptr));
  QCOMPARE(rows.size(), size_t{1});
  QCOMPARE(rows[0].Serial(), 4242u);
  Q_UNUSED(sawText);
}

ZR3_WINDOW_SUITE(ToolWindowsTest);

}  // namespace zr3::test

#include "ToolWindowsTest.moc"
