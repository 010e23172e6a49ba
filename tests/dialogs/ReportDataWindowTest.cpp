#include "windows/ReportDataWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>

#include "DialogTestSupport.h"
#include "app/Settings.h"
#include "reports/RecordBuilder.h"
#include "storage/ResultsStore.h"

using namespace zr3;
using Names = std::vector<std::string>;

class ReportDataWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void updateChangesTheShownRecordsAndRedrawsThePage() {
    test::TempDir dir;
    CProfileStore store(dir / "settings.ini");
    ResultsStore db;
    QVERIFY(db.File().OpenAtStartup(dir.path(), nullptr));
    ResultsRecord r = test::RecordBuilder(1, 0x0500).Serial(23000417).Verifier("Старый С.С.");
    QVERIFY(db.WriteResult(r, nullptr, false));
    std::vector<ResultsRecord> records;
    QVERIFY(db.ReadResults(ResultsQuery::All(), records, nullptr));
    bool shownFlag = false;
    std::string page;
    int pages = 0;
    Names verifiers{"Иванов И.И.", "Новиков Н.Н."};
    ReportDataTargets t;
    t.results = &db;
    t.reportPath = dir / "Report.htm";
    ReportDataWindow w(
        store, verifiers, t, [&]() { return shownFlag ? &records : nullptr; },
        [&](const std::string& p) {
          page = p;
          ++pages;
        });
    QVERIFY(!w.isVisible());
    auto* periodical = test::Control<QCheckBox>(&w, 1063);
    QVERIFY(periodical->isChecked() && !periodical->isEnabled());
    w.show();
    auto* verifier = test::Control<QComboBox>(&w, 1041);
    QCOMPARE(verifier->count(), 2);
    QCOMPARE(verifier->currentIndex(), 0);

    // No page of stored records: nothing happens.
    test::Click(&w, 1);
    QCOMPARE(pages, 0);
    QVERIFY(!store.Find(settings::kSecScreenReportProperties, "Manufacturer"));

    // Shown again with a record: the fields hold the record's own values.
    shownFlag = true;
    w.hide();
    w.show();
    QCOMPARE(verifier->currentText(), QString("Старый С.С."));
    QCOMPARE(test::Control<QDateTimeEdit>(&w, 1027)->dateTime(),
             QDateTime(QDate(2026, 12, 18), QTime(10, 30, 0)));
    QCOMPARE(test::Control<QComboBox>(&w, 1053)->currentIndex(), 0);
    verifier->setCurrentIndex(verifier->findText("Новиков Н.Н."));
    test::Control<QDateTimeEdit>(&w, 1027)->setDate(QDate(2025, 5, 6));
    test::Control<QComboBox>(&w, 1053)->setCurrentIndex(1);
    {
      // "Обновить отчет" asks first, naming the records; "Нет" changes nothing.
      QTimer::singleShot(50, [] {
        for (QWidget* top : QApplication::topLevelWidgets())
          if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
            box->button(QMessageBox::No)->click();
      });
      test::Click(&w, 1);
      QCOMPARE(pages, 0);
      QCOMPARE(records[0].verifier, std::string("Старый С.С."));
    }
    test::MessageCatcher catcher;  // answers "Да"
    test::Click(&w, 1);
    QCOMPARE(catcher.Texts().size(), 1);
    QVERIFY2(catcher.Texts()[0].contains("№23-000417 от 18.12.2026 10:30:00"),
             qPrintable(catcher.Texts()[0]));
    QVERIFY(catcher.Texts()[0].contains("Поверитель: Новиков Н.Н., дата: 06.05.2025"));
    QVERIFY(w.isVisible());
    QCOMPARE(pages, 1);
    QVERIFY(page.find("Новиков Н.Н.") != std::string::npos);
    QCOMPARE(records[0].verifier, std::string("Новиков Н.Н."));
    std::vector<ResultsRecord> stored;
    QVERIFY(db.ReadResults(ResultsQuery::All(), stored, nullptr));
    QCOMPARE(stored[0].verifier, std::string("Новиков Н.Н."));
    QCOMPARE(stored[0].printDate, SystemTime::Make(2025, 5, 6, 10, 30, 0));  // its time of day
    QCOMPARE(stored[0].manufacturer, std::string("VUD"));
    QCOMPARE(stored[0].periodical, 1);
    // The maker, and the placement the showing stored.
    std::set<std::string> keys = test::IniKeys(store.Path());
    keys.erase("Settings\\Screen\\ReportProperties/Position3");
    QCOMPARE(keys, std::set<std::string>{"Settings\\Screen\\ReportProperties/Manufacturer"});

    // Moving stores the placement; closing writes Show=0 and hides.
    w.move(140, 120);
    std::vector<uint8_t> placement;
    QVERIFY(ReadSetting(store, settings::kReportPropertiesPosition, placement));
    QCOMPARE(placement.size(), size_t(44));
    w.close();
    QVERIFY(!w.isVisible());
    QCOMPARE(ReadSetting(store, settings::kReportPropertiesShow), 0);
    QVERIFY(store.Find(settings::kSecViewReportProperties, "Show").has_value());

    // The next start: maker and placement come back; the verifier list is
    // filled at the first showing only.
    ReportDataWindow next(store, verifiers, t, {}, {});
    QCOMPARE(test::Control<QComboBox>(&next, 1053)->currentText(), QString("ВУД"));
    verifiers.push_back("Третий Т.Т.");
    next.show();
    next.hide();
    verifiers.push_back("Четвертый");
    next.show();
    QCOMPARE(test::Control<QComboBox>(&next, 1041)->count(), 3);
  }
};

QTEST_MAIN(ReportDataWindowTest)
#include "ReportDataWindowTest.moc"
