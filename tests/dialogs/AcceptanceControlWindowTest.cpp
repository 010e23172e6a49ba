#include "windows/AcceptanceControlWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include "DialogTestSupport.h"
#include "reports/RecordBuilder.h"
#include "storage/ResultsStore.h"
#include "windows/InputDialog.h"

using namespace zr3;

class AcceptanceControlWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void serialInputIsRequired() {
    SerialInputDialog d;
    d.show();
    QCOMPARE(d.windowTitle(), QString("Введите серийный номер"));
    QCOMPARE(test::Control<QLabel>(&d, 1043)->text(), QString("Серийный номер"));
    test::MessageCatcher catcher;
    // The catcher has to exist before this click: the box holds the click in its own event loop
    // until the catcher's timer presses a button.
    test::Click(&d, 1);
    QCOMPARE(catcher.Texts(), QStringList{"Введите \"Серийный номер\""});
    QVERIFY(d.isVisible());
    // Enter in the field neither confirms nor closes.
    auto* edit = test::Control<QLineEdit>(&d, 1167);
    QTest::keyClicks(edit, "23-000417");
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(d.isVisible());
    test::Click(&d, 1);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.Text(), std::string("23-000417"));
  }

  // The command on a real results file: the newest result of either mode,
  // a device without SD slot gets 16 rows.
  void sheetOfTheNewestResult() {
    test::TempDir dir;
    ResultsStore db;
    QVERIFY(db.File().OpenAtStartup(dir.path(), nullptr));
    ResultsRecord older = test::RecordBuilder(1, 0x0500).Serial(23000417);
    ResultsRecord newer = test::RecordBuilder(1, 0x0502).Serial(23000417).Mode(1);
    newer.version.SetHardwareVersion(0x0502);
    newer.printDate = newer.date = SystemTime::Make(2027, 2, 3, 10, 0, 0);
    QVERIFY(db.WriteResult(older, nullptr, false));
    QVERIFY(db.WriteResult(newer, nullptr, false));

    test::ModalScript script;
    script.Then([](QDialog* d) {
      test::Control<QLineEdit>(d, 1167)->setText("23-000417");
      test::Click(d, 1);
    });
    QString header;
    int rows = 0;
    QString lastCheck;
    script.Then([&](QDialog* d) {
      QCOMPARE(d->windowTitle(), QString("Приемочный контроль"));
      header = test::Control<QLabel>(d, 1057)->text();
      auto* list = test::Control<QTableWidget>(d, 1005);
      rows = list->rowCount();
      lastCheck = list->item(rows - 1, 1)->text() + "|" + list->item(rows - 1, 0)->text() + "|" +
                  list->item(rows - 1, 2)->text();
      test::Click(d, 2);
    });
    QVERIFY(RunAcceptanceControlCommand(nullptr, db));
    QVERIFY(script.Done());
    QCOMPARE(rows, 16);
    QCOMPARE(lastCheck, QString("Работа USB-порта|16|соответствует"));
    QVERIFY2(header.contains("№23-000417") && header.contains("поверен 03.02.2027"),
             qPrintable(header));

    // A number without results.
    test::MessageCatcher catcher;
    script.Then([](QDialog* d) {
      test::Control<QLineEdit>(d, 1167)->setText("999");
      test::Click(d, 1);
    });
    QVERIFY(!RunAcceptanceControlCommand(nullptr, db));
    QCOMPARE(catcher.Texts(), QStringList{"Не удалось получить данные о приборе!"});
  }
};

QTEST_MAIN(AcceptanceControlWindowTest)
#include "AcceptanceControlWindowTest.moc"
