#include "windows/VerifierListDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include "DialogTestSupport.h"
#include "app/Settings.h"
#include "storage/ResultsStore.h"

using namespace zr3;
using Names = std::vector<std::string>;

namespace {
// Collects the texts shown in one column, top to bottom. Expects an item in each cell of that
// column.
QStringList Column(QTableWidget* list, int col) {
  QStringList out;
  for (int i = 0; i < list->rowCount(); ++i) out << list->item(i, col)->text();
  return out;
}
}  // namespace

class VerifierListDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void selectModeHidesTheEditing() {
    Names names{"Иванов", "Петров"};
    std::string selected = "Петров";
    VerifierListDialog d(names, selected, false);
    d.show();
    QCOMPARE(d.windowTitle(), QString("Выбрать поверителя"));
    // Means something only after show(): a child of a window not yet shown is never visible.
    for (int id : {1013, 1016, 1009, 1010}) QVERIFY(!test::Control<QWidget>(&d, id)->isVisible());
    auto* list = test::Control<QTableWidget>(&d, 1005);
    QCOMPARE(Column(list, 0), (QStringList{"1", "2"}));
    // The name passed in is the second in the list, so row 1 is preselected.
    QCOMPARE(list->currentRow(), 1);
    list->selectRow(0);
    test::Click(&d, 1);
    QCOMPARE(selected, std::string("Иванов"));
  }

  void editModeAddsRemovesAndRenames() {
    Names names{"A", "B", "C", "D", "E"};
    std::string selected = "C";
    VerifierListDialog d(names, selected, true);
    d.show();
    QCOMPARE(d.windowTitle(), QString("Редактировать список поверителей"));
    auto* list = test::Control<QTableWidget>(&d, 1005);
    auto* name = test::Control<QLineEdit>(&d, 1013);
    QCOMPARE(name->text(), QString("C"));
    test::Click(&d, 1010);  // the third of five
    QCOMPARE(Column(list, 0), (QStringList{"1", "2", "3", "4"}));
    QCOMPARE(Column(list, 1), (QStringList{"A", "B", "D", "E"}));
    // Removing row 2 of five renumbers the rest and moves the selection to the row before it, here
    // "B".
    QCOMPARE(list->currentRow(), 1);
    test::Click(&d, 1009);
    // A new row goes to the end with the text "ABC" and becomes the current one.
    QCOMPARE(Column(list, 1).last(), QString("ABC"));
    QCOMPARE(list->currentRow(), 4);
    name->setText(QString(40, QChar(u'Ж')));
    // insert() obeys the edit's maximum length as typing does, so the extra letter is dropped.
    name->insert(QStringLiteral("Ж"));  // the 41st character, as typed
    QCOMPARE(name->text(), QString(40, QChar(u'Ж')));
    QCOMPARE(list->item(4, 1)->text(), QString(40, QChar(u'Ж')));
    test::Click(&d, 1009);  // a row left empty is dropped on OK
    name->clear();
    test::Click(&d, 1);
    // The limit counts characters, not bytes: forty of these letters take 80 bytes in UTF-8.
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "Ж";
    QCOMPARE(names, (Names{"A", "B", "D", "E", forty}));
    // The emptied row was current when OK was clicked, so no name is selected although four old
    // names and the long one are kept.
    QCOMPARE(selected, std::string(""));
  }

  // The name typed into the field of an empty list is the one "Добавить" adds.
  void addTakesTheTypedName() {
    Names names;
    std::string selected;
    VerifierListDialog d(names, selected, true);
    d.show();
    test::Control<QLineEdit>(&d, 1013)->insert(QStringLiteral("Новиков Н.Н."));  // as typed
    test::Click(&d, 1009);
    test::Click(&d, 1);
    QCOMPARE(names, (Names{"Новиков Н.Н."}));
    QCOMPARE(selected, std::string("Новиков Н.Н."));
  }

  void nameWindows1251CannotHoldIsRefused() {
    Names names{"A"};
    std::string selected = "A";
    VerifierListDialog d(names, selected, true);
    d.show();
    test::Click(&d, 1009);
    test::Control<QLineEdit>(&d, 1013)->setText(QString::fromUtf8("Петров 😀"));
    test::MessageCatcher boxes;
    test::Click(&d, 1);
    QTRY_COMPARE(boxes.Texts().size(), 1);
    QCOMPARE(boxes.Texts().first(),
             QString::fromUtf8(
                 "«Петров 😀»: символ «😀» (U+1F600) нельзя записать в кодировке Windows-1251"));
    QVERIFY(d.isVisible());
    QCOMPARE(names, (Names{"A"}));
  }

  void cancelLeavesListAndName() {
    Names names{"A", "B"};
    std::string selected = "B";
    VerifierListDialog d(names, selected, true);
    d.show();
    test::Click(&d, 1009);
    test::Click(&d, 2);
    QCOMPARE(names, (Names{"A", "B"}));
    QCOMPARE(selected, std::string("B"));
  }

  // The main window's selection on a real results file: no name chosen
  // opens the list again; the choice and the edited list persist.
  void selectionStoredAndBackOnTheNextOpen() {
    test::TempDir dir;
    ResultsStore db;
    QVERIFY(db.File().OpenAtStartup(dir.path(), nullptr));
    CProfileStore store(dir / "settings.ini");
    test::MessageCatcher catcher;
    test::ModalScript script;
    script.Then([](QDialog* d) {  // empty list: edit mode; OK with the empty new row
      QCOMPARE(d->windowTitle(), QString("Редактировать список поверителей"));
      test::Click(d, 1009);
      test::Control<QLineEdit>(d, 1013)->clear();
      test::Click(d, 1);
    });
    script.Then([](QDialog* d) {
      test::Click(d, 1009);
      test::Control<QLineEdit>(d, 1013)->setText("Петров П.П.");
      test::Click(d, 1009);
      test::Control<QLineEdit>(d, 1013)->setText("Сидоров С.С.");
      test::Click(d, 1);
    });
    std::string verifier;
    QVERIFY(RunVerifierSelection(nullptr, db, 1, store, false, verifier));
    QVERIFY(script.Done());
    QCOMPARE(catcher.Texts(), QStringList{"Не выбран поверитель!"});
    QCOMPARE(verifier, std::string("Сидоров С.С."));
    QCOMPARE(test::IniKeys(store.Path()),
             std::set<std::string>{"Settings\\Common/PoveritelFamily"});
    Names stored;
    QVERIFY(db.ReadVerifierNames(stored, 1));
    QCOMPARE(stored, (Names{"Петров П.П.", "Сидоров С.С."}));
    QVERIFY(db.ReadVerifierNames(stored, 0));
    QVERIFY(stored.empty());

    // Next open (select mode): the stored choice is preselected; Cancel: not chosen.
    script.Then([](QDialog* d) {
      QCOMPARE(d->windowTitle(), QString("Выбрать поверителя"));
      QCOMPARE(test::Control<QTableWidget>(d, 1005)->currentRow(), 1);
      test::Click(d, 2);
    });
    QVERIFY(!RunVerifierSelection(nullptr, db, 1, store, false, verifier));
    QVERIFY(script.Done());
  }

  void metrologistChoice() {
    test::MessageCatcher catcher;
    Names none;
    std::string chosen = "X";
    MetrologistDialog empty(none, chosen);
    empty.show();
    test::Click(&empty, 1);
    QVERIFY(empty.isVisible());
    QCOMPARE(catcher.Texts(), QStringList{"Заполните список поверителей в конфигурационном файле "
                                          "arshin_params.txt и перезапустите программу!"});
    Names list{"Иванов", "Петров"};
    MetrologistDialog d(list, chosen);
    d.show();
    QCOMPARE(test::Control<QComboBox>(&d, 1065)->currentIndex(), 0);
    test::Control<QComboBox>(&d, 1065)->setCurrentIndex(1);
    test::Click(&d, 1);
    QCOMPARE(chosen, std::string("Петров"));
  }
};

QTEST_MAIN(VerifierListDialogTest)
#include "VerifierListDialogTest.moc"
