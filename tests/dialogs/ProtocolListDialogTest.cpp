#include "windows/ProtocolListDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

#include "DialogTestSupport.h"
#include "reports/RecordBuilder.h"
#include "storage/ResultsStore.h"

using namespace zr3;
using Names = std::vector<std::string>;

class ProtocolListDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void enterAddsTheTypedNumberOnce() {
    test::TempDir dir;
    CProfileStore store(dir / "settings.ini");
    ProtocolListDialog d(store, {"Иванов"}, false);
    d.show();
    auto* edit = test::Control<QLineEdit>(&d, 1033);
    auto* list = test::Control<QTableWidget>(&d, 1035);
    QTest::keyClicks(edit, "12-34");
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(d.isVisible());
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->item(0, 0)->text(), QString("001"));
    QCOMPARE(list->item(0, 1)->text(), QString("00-001234"));  // as printed everywhere
    QVERIFY(edit->text().isEmpty());
    QTest::keyClicks(edit, "1234");
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(list->rowCount(), 1);
    QTest::keyClicks(edit, "23000417");
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(d.Serials(), (std::vector<uint32_t>{1234, 23000417}));
    QCOMPARE(list->currentRow(), 1);
    list->setCurrentCell(0, 0);
    test::Click(&d, 1060);
    QCOMPARE(d.Serials(), (std::vector<uint32_t>{23000417}));
    test::Click(&d, 1059);
    QVERIFY(d.Serials().empty());
  }

  void scannerEntryIsTakenAfterItsLastCharacter() {
    test::TempDir dir;
    CProfileStore store(dir / "settings.ini");
    ProtocolListDialog d(store, {}, true);
    d.show();
    auto* edit = test::Control<QLineEdit>(&d, 1033);
    // The timer carries its id as object name, like the controls. Plain findChild returns null
    // when nothing matches, hence the check that follows.
    auto* timer = d.findChild<QTimer*>("1042");
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 1000);
    QTest::keyClicks(edit, "23000417");
    QTest::keyClick(edit, Qt::Key_Return);  // does nothing with the scanner
    QVERIFY(d.isVisible());
    QVERIFY(timer->isActive());
    QCOMPARE(test::Control<QTableWidget>(&d, 1035)->rowCount(), 0);
    // The timer can fire only while events are processed, so this line keeps the event loop
    // running until the serial arrives. Its 5000 ms limit leaves ample room over the 1000 ms
    // interval.
    QTRY_COMPARE_WITH_TIMEOUT(d.Serials().size(), size_t(1), 5000);
    QCOMPARE(d.Serials().front(), 23000417u);
    QVERIFY(!timer->isActive());
  }

  void choicesFollowTheChangeBoxAndPersist() {
    test::TempDir dir;
    CProfileStore store(dir / "settings.ini");
    const Names verifiers{"Иванов", "Петров"};
    {
      ProtocolListDialog d(store, verifiers, false);
      d.show();
      auto* change = test::Control<QCheckBox>(&d, 1061);
      auto* periodical = test::Control<QCheckBox>(&d, 1063);
      QVERIFY(!change->isChecked());
      // These three controls follow the change box. They are of different classes, so they are
      // looked up as plain QWidget. The periodical box stays ticked and disabled in both states.
      for (int id : {1041, 1168, 1053}) QVERIFY(!test::Control<QWidget>(&d, id)->isEnabled());
      QVERIFY(periodical->isChecked() && !periodical->isEnabled());
      change->click();
      for (int id : {1041, 1168, 1053}) QVERIFY(test::Control<QWidget>(&d, id)->isEnabled());
      QVERIFY(periodical->isChecked() && !periodical->isEnabled());
      test::Control<QComboBox>(&d, 1041)->setCurrentIndex(1);
      test::Control<QDateEdit>(&d, 1168)->setDate(QDate(2025, 1, 31));
      test::Control<QComboBox>(&d, 1053)->setCurrentIndex(1);
      test::Click(&d, 1);
      QCOMPARE(d.result(), int(QDialog::Accepted));
      QCOMPARE(d.Choices().verifier, std::string("Петров"));
      QCOMPARE(d.Choices().periodical, 1);
    }
    QCOMPARE(test::IniKeys(store.Path()),
             (std::set<std::string>{
                 "Settings\\ReportsVestora/day", "Settings\\ReportsVestora/month",
                 "Settings\\ReportsVestora/year", "Settings\\ReportsVestora/changedata",
                 "Settings\\ReportsVestora/FamilyInd", "Settings\\ReportsVestora/manufacturer",
                 "Settings\\ReportsVestora/periodical"}));
    // Comparing the raw bytes catches any rewrite of the file, not only changed keys.
    const std::string before = test::ReadFileBytes(store.Path());
    {
      ProtocolListDialog d(store, verifiers, false);
      d.show();
      QVERIFY(test::Control<QCheckBox>(&d, 1061)->isChecked());
      QCOMPARE(test::Control<QComboBox>(&d, 1041)->currentText(), QString("Петров"));
      QCOMPARE(test::Control<QDateEdit>(&d, 1168)->date(), QDate(2025, 1, 31));
      QCOMPARE(test::Control<QComboBox>(&d, 1053)->currentText(), QString("ВУД"));
      // Changes a stored choice, so that a Cancel which saved anything would show in the file.
      test::Control<QCheckBox>(&d, 1061)->click();
      test::Click(&d, 2);  // Cancel stores nothing
    }
    QCOMPARE(test::ReadFileBytes(store.Path()), before);
  }

  // The command on a real results file: a serial without results is named,
  // the found one shown with its stored data.
  void commandShowsTheNewestResults() {
    test::TempDir dir;
    CProfileStore store(dir / "settings.ini");
    ResultsStore db;
    QVERIFY(db.File().OpenAtStartup(dir.path(), nullptr));
    ResultsRecord r = test::RecordBuilder(1, 0x0500).Serial(23000417).Verifier("Сидоров С.С.");
    QVERIFY(db.WriteResult(r, nullptr, false));
    test::ModalScript script;
    script.Then([](QDialog* d) {
      auto* edit = test::Control<QLineEdit>(d, 1033);
      for (const char* s : {"23-000417", "555"}) {
        QTest::keyClicks(edit, s);
        QTest::keyClick(edit, Qt::Key_Return);
      }
      test::Click(d, 1);
    });
    test::MessageCatcher catcher;
    ReportDataTargets t;
    t.results = &db;
    t.reportPath = dir / "Report.htm";
    const ProtocolListOutcome out =
        RunProtocolListCommand(nullptr, store, {"Иванов"}, false, db, t);
    QVERIFY(script.Done());
    QCOMPARE(catcher.Texts(), QStringList{"Для прибора №555 не найдены результаты поверки!"});
    QVERIFY(out.shown);
    QCOMPARE(out.serials, (std::vector<uint32_t>{23000417}));
    QVERIFY(out.page.find("Сидоров С.С.") != std::string::npos);
    QVERIFY(std::filesystem::exists(dir / "Report.htm"));
  }
};

QTEST_MAIN(ProtocolListDialogTest)
#include "ProtocolListDialogTest.moc"
