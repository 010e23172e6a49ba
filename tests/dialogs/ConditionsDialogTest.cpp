#include "windows/ConditionsDialog.h"

#include <QLineEdit>

#include "DialogTestSupport.h"

using namespace zr3;

class ConditionsDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void typedTextIsFiltered_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "2x"
                            << "2";
    QTest::newRow("third decimal") << "20.555"
                                   << "20.55";
    QTest::newRow("second dot") << "20.5.1"
                                << "20.51";
    QTest::newRow("comma") << "1,5"
                           << "1.5";  // a decimal comma, as on the console
    QTest::newRow("comma 22,5") << "22,5"
                                << "22.5";
  }
  void typedTextIsFiltered() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    test::TempDir dir;
    CProfileStore store(dir / "settings.ini");
    VerificationConditions c;
    c.Load(store);
    ConditionsDialog d(c, store);
    d.show();
    auto* edit = test::Control<QLineEdit>(&d, 1046);
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);
  }

  void freshProfileShowsTheDefaults() {
    test::TempDir dir;
    CProfileStore store(dir / "settings.ini");
    VerificationConditions c;
    c.Load(store);
    ConditionsDialog d(c, store);
    QCOMPARE(test::Control<QLineEdit>(&d, 1046)->text(), QString("24.20"));
    QCOMPARE(test::Control<QLineEdit>(&d, 1018)->text(), QString("101.99"));
    QCOMPARE(test::Control<QLineEdit>(&d, 1021)->text(), QString("51.20"));
  }

  void refusedValueKeepsTheDialogOpen_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("temperature") << 1046 << "28.01"
                                 << "Температура должна быть задана в пределах 18.00...28.00!";
    QTest::newRow("pressure") << 1018 << "83.99"
                              << "Давление должно быть задано в пределах 84.00...106.70!";
    QTest::newRow("humidity") << 1021 << ""
                              << "Влажность должна быть задана в пределах 50.00...80.00!";
  }
  void refusedValueKeepsTheDialogOpen() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QString, message);
    test::TempDir dir;
    CProfileStore store(dir / "settings.ini");
    VerificationConditions c;
    c.Load(store);
    ConditionsDialog d(c, store);
    d.show();
    test::Control<QLineEdit>(&d, id)->setText(text);
    test::MessageCatcher catcher;
    test::Click(&d, 1);
    QCOMPARE(catcher.Texts(), QStringList{message});
    QCOMPARE(catcher.boxes[0].caption, QString("Информация"));
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Information);
    QVERIFY(d.isVisible());
    QVERIFY(!std::filesystem::exists(dir / "settings.ini"));
    QCOMPARE(c.temperature, 24.2f);
  }

  void okWritesTheThreeValuesCancelNothing() {
    test::TempDir dir;
    CProfileStore store(dir / "settings.ini");
    VerificationConditions c;
    c.Load(store);
    {
      ConditionsDialog d(c, store);
      d.show();
      test::Control<QLineEdit>(&d, 1046)->setText("28.0");
      test::Click(&d, 2);
      QVERIFY(!d.isVisible());
      QVERIFY(!std::filesystem::exists(dir / "settings.ini"));
      QCOMPARE(c.temperature, 24.2f);
    }
    {
      ConditionsDialog d(c, store);
      d.show();
      // 28.0 is the upper limit itself, so its acceptance shows that the range includes its ends.
      test::Control<QLineEdit>(&d, 1046)->setText("28.0");
      test::Control<QLineEdit>(&d, 1018)->setText("99.5");
      test::Control<QLineEdit>(&d, 1021)->setText("65.25");
      test::Click(&d, 1);
      QCOMPARE(d.result(), int(QDialog::Accepted));
    }
    QCOMPARE(test::IniKeys(dir / "settings.ini"),
             (std::set<std::string>{"Settings\\ExternalConditions/Temperature",
                                    "Settings\\ExternalConditions/Pressure",
                                    "Settings\\ExternalConditions/Humidity"}));
    QCOMPARE(c.temperature, 28.0f);
    // Next start: the stored values come back.
    VerificationConditions next;
    // A fresh object on the same store stands for the next start. The fields always show two
    // decimals, so the entered 28.0 returns as 28.00 and 99.5 as 99.50.
    next.Load(store);
    ConditionsDialog again(next, store);
    QCOMPARE(test::Control<QLineEdit>(&again, 1046)->text(), QString("28.00"));
    QCOMPARE(test::Control<QLineEdit>(&again, 1018)->text(), QString("99.50"));
    QCOMPARE(test::Control<QLineEdit>(&again, 1021)->text(), QString("65.25"));
  }
};

QTEST_MAIN(ConditionsDialogTest)
#include "ConditionsDialogTest.moc"
