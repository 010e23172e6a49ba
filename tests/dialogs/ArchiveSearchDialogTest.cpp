#include "windows/ArchiveSearchDialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "DialogTestSupport.h"
#include "reports/RecordBuilder.h"
#include "reports/ReportHeader.h"
#include "storage/ResultsStore.h"
#include "storage/SqliteDb.h"

using namespace zr3;

namespace {

struct Rig {
  test::TempDir dir;
  CProfileStore store{dir / "settings.ini"};
  ResultsStore db;
  ProgramSettings settings;
  ReportHeader header;
  std::string page;
  std::vector<ResultsRecord> shown;
  int pages = 0;
  Rig() {
    db.File().OpenAtStartup(dir.path(), nullptr);
    for (int i = 1; i <= 5; ++i) {
      // The fourth device is unfit.
      ResultsRecord r =
          i == 4 ? test::RecordBuilder(1, 0x0500).Serial(23000400 + i).Set("t1.1", 1, 150.0f)
                 : test::RecordBuilder(1, 0x0500).Serial(23000400 + i);
      r.printDate = r.date = SystemTime::Make(2025, 6, i, 10, 0, 0);
      db.WriteResult(r, nullptr, false);
    }
    ResultsRecord otk = test::RecordBuilder(1, 0x0500).Serial(23000401).Mode(1);
    otk.printDate = otk.date = SystemTime::Make(2025, 6, 9, 10, 0, 0);
    db.WriteResult(otk, nullptr, false);
  }
  std::unique_ptr<ArchiveSearchDialog> Open(int mode = 0) {
    auto d = std::make_unique<ArchiveSearchDialog>(store, db, mode, settings, header,
                                                   [this](const std::string& p,
                                                          const std::vector<ResultsRecord>& r) {
                                                     page = p;
                                                     shown = r;
                                                     ++pages;
                                                   });
    d->show();
    return d;
  }
};

}  // namespace

class ArchiveSearchDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void neitherCriterionIsRefused() {
    Rig rig;
    auto d = rig.Open();
    test::Click(d.get(), 1023);  // serial off (on by default)
    test::MessageCatcher catcher;
    test::Click(d.get(), 1031);
    QCOMPARE(catcher.Texts(), QStringList{"Выберите не менее одного критерия для поиска!"});
    // A refused search stores no criteria: the settings file has not even been created.
    QVERIFY(!std::filesystem::exists(rig.store.Path()));
  }

  void searchListsTicksAndShowsTheTickedProtocols() {
    Rig rig;
    auto d = rig.Open();
    test::Click(d.get(), 1023);
    test::Click(d.get(), 1024);
    test::Control<QDateEdit>(d.get(), 1027)->setDate(QDate(2025, 6, 1));
    test::Control<QDateEdit>(d.get(), 1029)->setDate(QDate(2025, 6, 30));
    test::Click(d.get(), 1031);
    auto* list = test::Control<QTableWidget>(d.get(), 1035);
    QCOMPARE(list->rowCount(), 5);  // the acceptance-control row is of the other mode
    QCOMPARE(list->item(0, 1)->text(), QString("23-000401"));
    QCOMPARE(list->item(4, 2)->text(), QString("05.06.2025 10:00:00"));
    for (int i = 0; i < 5; ++i) QCOMPARE(list->item(i, 0)->checkState(), Qt::Checked);
    // Each row's verdict, judged from its record; the columns fit their texts.
    for (int i = 0; i < 5; ++i) {
      QCOMPARE(list->item(i, 5)->text(), QString(i == 3 ? "НЕ ГОДЕН" : "ГОДЕН"));
      for (int c = 0; c < list->columnCount(); ++c)
        QVERIFY(list->columnWidth(c) >=
                list->fontMetrics().horizontalAdvance(list->item(i, c)->text()));
    }
    QVERIFY(test::Control<QCheckBox>(d.get(), 1064)->isChecked());
    QCOMPARE(
        test::IniKeys(rig.store.Path()),
        (std::set<std::string>{"Settings\\ArchReports/Serial", "Settings\\ArchReports/UseSerial",
                               "Settings\\ArchReports/UseDates", "Settings\\ArchReports/D1.Day",
                               "Settings\\ArchReports/D1.Mon", "Settings\\ArchReports/D1.Year",
                               "Settings\\ArchReports/D2.Day", "Settings\\ArchReports/D2.Mon",
                               "Settings\\ArchReports/D2.Year"}));
    list->item(1, 0)->setCheckState(Qt::Unchecked);
    list->item(3, 0)->setCheckState(Qt::Unchecked);
    test::Click(d.get(), 1036);
    QCOMPARE(rig.pages, 1);
    QCOMPARE(rig.shown.size(), size_t(3));
    QCOMPARE(rig.shown[1].Serial(), 23000403u);
    const size_t a = rig.page.find("23-000401"), b = rig.page.find("23-000403"),
                 c = rig.page.find("23-000405");
    QVERIFY(a < b && b < c && c != std::string::npos);
    QVERIFY(rig.page.find("23-000402") == std::string::npos);

    // Untick all: "Отчет" shows nothing.
    test::Click(d.get(), 1064);
    test::Click(d.get(), 1036);
    QCOMPARE(rig.pages, 1);
    // Escape hides the window and keeps what it found.
    QTest::keyClick(d.get(), Qt::Key_Escape);
    QVERIFY(!d->isVisible());
    QCOMPARE(d->Found().size(), size_t(5));
  }

  void stickerNumbersShownAndTheTickedRecordsExported() {
    Rig rig;
    QVERIFY(rig.db.SetStickerNumber(2, "12345678901", nullptr));
    auto d = rig.Open();
    auto* arshin = d->findChild<QPushButton*>("Arshin");
    QVERIFY(arshin);
    QVERIFY(!arshin->isVisible());  // no exporter: no button
    std::vector<ResultsRecord> exported;
    d->SetArshinExport([&](const std::vector<ResultsRecord>& r) { exported = r; });
    QVERIFY(arshin->isVisible());
    QCOMPARE(arshin->text(), QString("Выгрузить в ФГИС «Аршин»..."));
    test::Click(d.get(), 1023);
    test::Click(d.get(), 1024);
    test::Control<QDateEdit>(d.get(), 1027)->setDate(QDate(2025, 6, 1));
    test::Control<QDateEdit>(d.get(), 1029)->setDate(QDate(2025, 6, 30));
    test::Click(d.get(), 1031);
    auto* list = test::Control<QTableWidget>(d.get(), 1035);
    QCOMPARE(list->horizontalHeaderItem(4)->text(), QString("Номер наклейки"));
    QCOMPARE(list->item(1, 1)->text(), QString("23-000402"));
    QCOMPARE(list->item(1, 4)->text(), QString("12345678901"));
    QCOMPARE(list->item(0, 4)->text(), QString(""));
    list->item(0, 0)->setCheckState(Qt::Unchecked);
    arshin->click();
    QCOMPARE(exported.size(), size_t(4));
    QCOMPARE(exported[0].Serial(), 23000402u);
  }

  void nothingFoundAndTheCriteriaComeBack() {
    Rig rig;
    {
      // This window is gone at the end of the block, so the second one can get the criteria only
      // from the Rig's store. The serial box is left on, so both criteria are used.
      auto d = rig.Open();
      test::Control<QLineEdit>(d.get(), 1033)->setText("99-999999");
      test::Click(d.get(), 1024);
      test::Control<QDateEdit>(d.get(), 1027)->setDate(QDate(2025, 1, 31));
      test::Control<QDateEdit>(d.get(), 1029)->setDate(QDate(2025, 2, 28));
      test::MessageCatcher catcher;
      test::Click(d.get(), 1031);
      QCOMPARE(catcher.Texts(), QStringList{"Не найдено ни одной записи!"});
      QCOMPARE(test::Control<QTableWidget>(d.get(), 1035)->rowCount(), 0);
    }
    auto d = rig.Open();
    QCOMPARE(test::Control<QLineEdit>(d.get(), 1033)->text(), QString("99-999999"));
    QVERIFY(test::Control<QCheckBox>(d.get(), 1023)->isChecked());
    QVERIFY(test::Control<QCheckBox>(d.get(), 1024)->isChecked());
    QCOMPARE(test::Control<QDateEdit>(d.get(), 1027)->date(), QDate(2025, 1, 31));
    QCOMPARE(test::Control<QDateEdit>(d.get(), 1029)->date(), QDate(2025, 2, 28));
  }

  // The list is read without the hex blocks, so a row whose blocks are
  // damaged is listed; "Отчет" leaves it out and the log names it.
  void aDamagedRowIsListedButLeftOutOfTheReport() {
    Rig rig;
    {
      SqliteDb raw;
      QVERIFY(raw.Open(rig.db.File().Path(), false));
      QVERIFY(raw.Execute("UPDATE Results SET A1=substr(A1, 2) WHERE \"Index\"=2"));
    }
    auto d = rig.Open();
    std::vector<std::string> logs;
    d->SetLog([&](const std::string& line) { logs.push_back(line); });
    test::Click(d.get(), 1023);
    test::Click(d.get(), 1024);
    test::Control<QDateEdit>(d.get(), 1027)->setDate(QDate(2025, 6, 1));
    test::Control<QDateEdit>(d.get(), 1029)->setDate(QDate(2025, 6, 30));
    test::MessageCatcher catcher;
    test::Click(d.get(), 1031);
    auto* list = test::Control<QTableWidget>(d.get(), 1035);
    QCOMPARE(list->rowCount(), 5);
    QCOMPARE(list->item(1, 1)->text(), QString("23-000402"));
    QVERIFY(logs.empty());

    list->item(3, 0)->setCheckState(Qt::Unchecked);
    test::Click(d.get(), 1036);
    QCOMPARE(rig.pages, 1);
    QCOMPARE(rig.shown.size(), size_t(3));
    QCOMPARE(rig.shown[0].Serial(), 23000401u);
    QCOMPARE(rig.shown[1].Serial(), 23000403u);
    QCOMPARE(rig.shown[2].Serial(), 23000405u);
    QVERIFY(rig.page.find("23-000402") == std::string::npos);
    const std::vector<std::string> named{
        "Запись 2 файла результатов повреждена (столбец A1) и пропущена!"};
    QCOMPARE(logs, named);

    // Only the damaged row ticked: no page, the log names it again.
    test::Click(d.get(), 1064);  // untick all
    list->item(1, 0)->setCheckState(Qt::Checked);
    test::Click(d.get(), 1036);
    QCOMPARE(rig.pages, 1);
    QCOMPARE(logs.size(), size_t(2));
    QCOMPARE(logs[1], named[0]);
    QVERIFY(catcher.boxes.empty());
  }

  void theSelectedIndexStaysAfterANewSearch() {
    Rig rig;
    auto d = rig.Open();
    test::Click(d.get(), 1023);
    test::Click(d.get(), 1024);
    test::Control<QDateEdit>(d.get(), 1027)->setDate(QDate(2025, 6, 1));
    test::Control<QDateEdit>(d.get(), 1029)->setDate(QDate(2025, 6, 30));
    test::Click(d.get(), 1031);
    auto* list = test::Control<QTableWidget>(d.get(), 1035);
    // The repeated search finds the same five rows, so index 3 still exists after the table is
    // filled again.
    list->setCurrentCell(3, 0);
    test::Click(d.get(), 1031);
    QCOMPARE(list->currentRow(), 3);
  }
};

QTEST_MAIN(ArchiveSearchDialogTest)
#include "ArchiveSearchDialogTest.moc"
