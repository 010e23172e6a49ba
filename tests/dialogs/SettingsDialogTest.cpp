#include "windows/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "DialogTestSupport.h"
#include "app/Settings.h"
#include "reports/ReportHeader.h"
#include "storage/ResultsStore.h"

using namespace zr3;

namespace {

struct Rig {
  test::TempDir program, other;
  CProfileStore store{program / "settings.ini"};
  ResultsStore results;
  ReportHeader header;
  ProgramSettings current;
  Rig() {
    results.File().OpenAtStartup(program.path(), nullptr);
    header.SetDefaultEquipment();
    header.WriteDefaultHeaderFile(program.path(), nullptr);
  }
  std::unique_ptr<SettingsDialog> Open() {
    auto d = std::make_unique<SettingsDialog>(current, store, program.path(), results, header);
    d->show();
    return d;
  }
};

// Compared as a whole set in okWritesTheNineKeysAndTheyComeBack, so an extra key fails the test
// just as a missing one does. The entries have the section/key form that test::IniKeys returns.
const std::set<std::string> kNineKeys = {
    "Settings\\Settings/UseWorkFolder",     "Settings\\Settings/WorkFolderPath",
    "Settings\\Settings/UseWorkFolderDb",   "Settings\\Settings/WorkFolderPathDb",
    "Settings\\Settings/UseRostestHeader",  "Settings\\Settings/PathVestoraConditions",
    "Settings\\Settings/CheckKalibrEnable", "Settings\\Settings/Manufacturer",
    "Settings\\Settings/UseBarCodeScanner"};

}  // namespace

class SettingsDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void foldersAndHeaderFileFollowTheirBoxes() {
    Rig rig;
    auto d = rig.Open();
    QVERIFY(!test::Control<QLineEdit>(d.get(), 1008)->isEnabled());
    QVERIFY(!test::Control<QPushButton>(d.get(), 1006)->isEnabled());
    QVERIFY(!test::Control<QLineEdit>(d.get(), 1022)->isEnabled());
    test::Click(d.get(), 1004);
    QVERIFY(test::Control<QLineEdit>(d.get(), 1008)->isEnabled());
    QVERIFY(test::Control<QPushButton>(d.get(), 1006)->isEnabled());
    test::Click(d.get(), 1017);
    QVERIFY(test::Control<QPushButton>(d.get(), 1020)->isEnabled());
    // Box 1007 was not clicked, so its edit stays locked: a box frees its own controls only.
    QVERIFY(!test::Control<QLineEdit>(d.get(), 1014)->isEnabled());
    // Tab order as the template has it.
    QCOMPARE(test::Control<QWidget>(d.get(), 1004)->nextInFocusChain(),
             test::Control<QWidget>(d.get(), 1008));
  }

  // Each row names a box, the edit that belongs to it, a path that does not exist and the message
  // expected. The message quotes the path as entered, trailing backslash included.
  void refusedValuesKeepTheDialogOpen_data() {
    QTest::addColumn<int>("box");
    QTest::addColumn<int>("edit");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("service folder") << 1004 << 1008 << "/no/such/folder"
                                    << "Указанная папка \"/no/such/folder\" не найдена!";
    QTest::newRow("database folder") << 1007 << 1014 << "D:\\Data\\"
                                     << "Указанная папка \"D:\\Data\\\" не найдена!";
    QTest::newRow("header file") << 1017 << 1022 << "/no/set9.ini"
                                 << "Указанный файл \"/no/set9.ini\" не найден!";
  }
  void refusedValuesKeepTheDialogOpen() {
    QFETCH(int, box);
    QFETCH(int, edit);
    QFETCH(QString, path);
    QFETCH(QString, message);
    Rig rig;
    auto d = rig.Open();
    test::Click(d.get(), box);
    test::Control<QLineEdit>(d.get(), edit)->setText(path);
    // Has to exist before OK is clicked, because it collects the boxes raised by that click.
    test::MessageCatcher catcher;
    test::Click(d.get(), 1);
    QCOMPARE(catcher.Texts(), QStringList{message});
    QCOMPARE(catcher.boxes[0].caption, QString("Информация"));
    QVERIFY(d->isVisible());
    // The check comes before any writing: a refused path leaves no key behind, not even those of
    // the valid settings.
    QCOMPARE(test::IniKeys(rig.store.Path()), std::set<std::string>{});
  }

  void okWritesTheNineKeysAndTheyComeBack() {
    Rig rig;
    const std::string set1 = ReportHeader::DefaultFilePath(rig.program.path()).string();
    {
      auto d = rig.Open();
      test::Click(d.get(), 1007);
      test::Control<QLineEdit>(d.get(), 1014)->setText(QString::fromStdString(rig.other.path()));
      test::Click(d.get(), 1017);
      test::Control<QLineEdit>(d.get(), 1022)->setText(QString::fromStdString(set1));
      test::Click(d.get(), 1040);
      test::Control<QComboBox>(d.get(), 1053)->setCurrentIndex(1);
      test::Click(d.get(), 1042);
      test::Click(d.get(), 1);
      QCOMPARE(d->result(), int(QDialog::Accepted));
      QVERIFY(d->Effects().resultsReopened);
      QVERIFY(d->Effects().headerReloaded);
    }
    QCOMPARE(test::IniKeys(rig.store.Path()), kNineKeys);
    QCOMPARE(std::filesystem::path(rig.results.File().Path()), rig.other / "PDB.sqlite");
    QCOMPARE(rig.header.Equipment().size(), size_t(4));
    // The next start reads them, and the dialog shows them again.
    rig.current = ProgramSettings::Load(rig.store);
    auto d = rig.Open();
    QVERIFY(!test::Control<QCheckBox>(d.get(), 1007)->isChecked());
    QCOMPARE(test::Control<QLineEdit>(d.get(), 1014)->text().toStdString(),
             rig.other.path().string());
    QVERIFY(test::Control<QCheckBox>(d.get(), 1017)->isChecked());
    QCOMPARE(test::Control<QLineEdit>(d.get(), 1022)->text().toStdString(), set1);
    QVERIFY(!test::Control<QCheckBox>(d.get(), 1040)->isChecked());
    QCOMPARE(test::Control<QComboBox>(d.get(), 1053)->currentText(), QString("ВУД"));
    QVERIFY(test::Control<QCheckBox>(d.get(), 1042)->isChecked());
  }

  // The header path is tested only while its box is ticked. With the box clear a missing file
  // raises no message, and the path is still saved for later use.
  void uncheckedHeaderPathIsKeptUnchecked() {
    Rig rig;
    rig.current.manufacturer = 5;  // shown as entry 0, written as 0
    auto d = rig.Open();
    QCOMPARE(test::Control<QComboBox>(d.get(), 1053)->currentText(), QString("Кельворан"));
    test::Control<QLineEdit>(d.get(), 1022)->setText("/no/such.ini");
    test::MessageCatcher catcher;
    test::Click(d.get(), 1);
    QVERIFY(catcher.boxes.empty());
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QVERIFY(rig.header.Equipment().empty());  // the header is off: nothing read
    QVERIFY(!d->Effects().resultsReopened);
    QCOMPARE(rig.store.GetString("Settings\\Settings", "PathVestoraConditions"),
             std::string("/no/such.ini"));
    QCOMPARE(rig.store.GetString("Settings\\Settings", "Manufacturer"), std::string("0"));
  }

  // The settings file must not exist at all afterwards, which also shows that building the store
  // and opening the dialog do not create it.
  void cancelWritesNothing() {
    Rig rig;
    auto d = rig.Open();
    test::Click(d.get(), 1042);
    test::Click(d.get(), 2);
    QCOMPARE(d->result(), int(QDialog::Rejected));
    QVERIFY(!std::filesystem::exists(rig.store.Path()));
    QCOMPARE(rig.current, ProgramSettings{});
  }
};

// The class with Q_OBJECT sits in a .cpp, so moc's output has to be included at the end of this
// same source or the link fails.
QTEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
