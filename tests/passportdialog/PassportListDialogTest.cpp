#include "windows/PassportListDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <QApplication>
#include <QInputDialog>

#include "app/Settings.h"
#include "printing/PassportTestSupport.h"
#include "storage/ResultsStore.h"
#include "support/TestSupport.h"
#include "verification/PassportRun.h"

namespace zr3 {
namespace {

class PassportListDialogTest : public ::testing::Test {
 protected:
  template <typename T>
  T* Control(QDialog& d, const char* id) {
    T* c = d.findChild<T*>(QString::fromLatin1(id));
    EXPECT_NE(c, nullptr) << id;
    return c;
  }
  std::vector<std::string> Rows(QDialog& d) {
    std::vector<std::string> rows;
    auto* list = Control<QTableWidget>(d, "1035");
    for (int r = 0; r < list->rowCount(); ++r)
      rows.push_back(list->item(r, 0)->text().toStdString() + " " +
                     list->item(r, 1)->text().toStdString());
    return rows;
  }
  test::TempDir dir_;
  CProfileStore store_{dir_ / "settings.ini"};
  PassportListValues values_;
};

TEST_F(PassportListDialogTest, OpensAsPassportPrintingWants) {
  // The settings have to be written before the dialog is constructed, because the checks below
  // expect them in its controls straight away.
  WriteSetting(store_, settings::kVestoraIsDublicate, 0);
  WriteSetting(store_, settings::kVestoraCreatePassportsPdf, 1);
  WriteSetting(store_, settings::kEngineerDay, 31);
  WriteSetting(store_, settings::kEngineerMonth, 12);
  WriteSetting(store_, settings::kEngineerYear, 2021);
  WriteSetting(store_, settings::kEngineerFamily, "Кузнецов А.В.");
  values_.serials.Assign({21005678, 1234});
  PassportListDialog d(values_, store_, false);
  EXPECT_EQ(d.windowTitle(), "Печать паспортов");
  EXPECT_TRUE(Control<QCheckBox>(d, "1047")->isChecked());
  // The box is checked and disabled, so the user cannot clear it.
  EXPECT_FALSE(Control<QCheckBox>(d, "1047")->isEnabled());
  EXPECT_FALSE(Control<QCheckBox>(d, "1050")->isChecked());
  EXPECT_TRUE(Control<QCheckBox>(d, "1054")->isChecked());
  // The dialog was never shown, so isVisible() would be false for every child; isVisibleTo() tells
  // whether this one is hidden on its own account.
  EXPECT_FALSE(Control<QCheckBox>(d, "1062")->isVisibleTo(&d));
  EXPECT_EQ(Control<QDateEdit>(d, "1170")->date(), QDate(2021, 12, 31));
  EXPECT_EQ(Control<QLineEdit>(d, "1171")->text(), "Кузнецов А.В.");
  // Serials are padded to at least six digits: 1234 appears as 001234, while 21005678 stays as it
  // is.
  EXPECT_EQ(Rows(d), (std::vector<std::string>{"001 21005678", "002 001234"}));
  EXPECT_EQ(Control<QTableWidget>(d, "1035")->currentRow(), 1);  // the last row selected
}

TEST_F(PassportListDialogTest, EnterAddsWithoutScannerAndNeverCloses) {
  PassportListDialog d(values_, store_, false);
  d.show();
  auto* field = Control<QLineEdit>(d, "1033");
  // The dash is dropped on entry, so "12-34" becomes 1234 and is listed as 001234.
  QTest::keyClicks(field, "12-34");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(Rows(d), (std::vector<std::string>{"001 001234"}));
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_TRUE(d.isVisible());  // Enter did not reach OK
  // A rejected dialog also has result 0, so it is the visibility check above that proves the
  // dialog stayed open.
  EXPECT_EQ(d.result(), 0);
  // The same number again: list unchanged, field cleared.
  QTest::keyClicks(field, "1234");
  QTest::keyClick(field, Qt::Key_Enter);
  EXPECT_EQ(Rows(d).size(), 1u);
  EXPECT_TRUE(field->text().isEmpty());
  // "Удалить" without a selected row changes nothing; with one it removes it.
  Control<QTableWidget>(d, "1035")->clearSelection();
  // clearSelection() leaves the current row in place, so this click shows that deletion goes by
  // the selection and not by the current row.
  QTest::mouseClick(Control<QPushButton>(d, "1060"), Qt::LeftButton);
  EXPECT_EQ(Rows(d).size(), 1u);
  Control<QTableWidget>(d, "1035")->selectRow(0);
  QTest::mouseClick(Control<QPushButton>(d, "1060"), Qt::LeftButton);
  EXPECT_TRUE(Rows(d).empty());
}

TEST_F(PassportListDialogTest, ScannerEntryIsTakenAfterTheFieldRestsOneSecond) {
  PassportListDialog d(values_, store_, true);
  d.show();
  auto* field = Control<QLineEdit>(d, "1033");
  auto* timer = d.findChild<QTimer*>("1042");
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), 1000);
  // Only part of the serial is typed; had Return taken it, the later "78" would have ended up in a
  // separate entry.
  QTest::keyClicks(field, "21-0056");
  QTest::keyClick(field, Qt::Key_Return);  // does nothing with the scanner on
  EXPECT_TRUE(Rows(d).empty());
  EXPECT_TRUE(timer->isActive());
  QTest::keyClicks(field, "78");  // a change restarts the wait
  EXPECT_TRUE(timer->isActive());
  // qWaitFor runs the event loop, without which the timer could not fire. It returns once the row
  // appears; ten seconds is just the upper limit.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Rows(d).empty(); }, 10000));
  EXPECT_EQ(Rows(d), (std::vector<std::string>{"001 21005678"}));
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_FALSE(timer->isActive());  // clearing the field starts no new wait
}

TEST_F(PassportListDialogTest, OkStoresTheOptionsAndCancelNothing) {
  {
    PassportListDialog d(values_, store_, false);
    Control<QCheckBox>(d, "1056")->setChecked(true);
    Control<QCheckBox>(d, "1050")->setChecked(true);
    Control<QLineEdit>(d, "1171")->setText("Орлов О.О.");
    Control<QDateEdit>(d, "1170")->setDate(QDate(2021, 5, 13));
    d.reject();
    EXPECT_EQ(ReadSetting(store_, settings::kVestoraCreateReportsPdf), 0);
  }
  PassportListDialog d(values_, store_, false);
  Control<QCheckBox>(d, "1056")->setChecked(true);
  Control<QCheckBox>(d, "1050")->setChecked(true);
  Control<QLineEdit>(d, "1171")->setText("Орлов О.О.");
  Control<QDateEdit>(d, "1170")->setDate(QDate(2021, 5, 13));
  QTest::mouseClick(Control<QPushButton>(d, "1"), Qt::LeftButton);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_TRUE(values_.protocolPdf);
  EXPECT_TRUE(values_.noNextDate);
  EXPECT_TRUE(values_.duplicate);
  EXPECT_EQ(values_.engineerDate, SystemTime::Make(2021, 5, 13));
  EXPECT_EQ(ReadSetting(store_, settings::kVestoraCreateReportsPdf), 1);
  EXPECT_EQ(ReadSetting(store_, settings::kVestoraIsDublicate), 1);
  EXPECT_EQ(ReadSetting(store_, settings::kEngineerFamily), "Орлов О.О.");
  EXPECT_EQ(ReadSetting(store_, settings::kEngineerDay), 13);
  // An engineer's name Windows-1251 cannot hold keeps the dialog open with
  // a message naming the character; nothing is stored.
  {
    PassportListDialog refused(values_, store_, false);
    Control<QLineEdit>(refused, "1171")->setText("Müller");
    QString shown;
    QTimer::singleShot(0, [&shown] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
          shown = box->text();
          box->accept();
        }
    });
    QTest::mouseClick(Control<QPushButton>(refused, "1"), Qt::LeftButton);
    EXPECT_NE(refused.result(), QDialog::Accepted);
    EXPECT_EQ(shown.toStdString(),
              "Инженер ОТК: символ «ü» (U+00FC) нельзя записать в кодировке Windows-1251");
    EXPECT_EQ(ReadSetting(store_, settings::kEngineerFamily), "Орлов О.О.");
  }
  // The next opening starts with "Не печатать дату следующей поверки" off again.
  PassportListDialog again(values_, store_, false);
  EXPECT_FALSE(Control<QCheckBox>(again, "1050")->isChecked());
}

class NoReporter final : public QuietUserInterface {
 public:
  int Ask(const Question&) override { return mb::kIdOk; }
};

// The sticker column against a real results file: fit devices take a typed
// or scanned number, checked at once; unfit ones take none; a stored number
// is shown; the roll fills the fit devices without one.
TEST_F(PassportListDialogTest, StickerColumnTypedScannedAndFilledInOrder) {
  const std::string path = (dir_ / "PDB.sqlite").string();
  std::string error;
  ASSERT_TRUE(ResultsFile::CreateFromTemplate(path, error)) << error;
  ResultsStore db;
  NoReporter rep;
  ASSERT_TRUE(db.File().Open(path, false, &rep));
  for (ResultsRecord r : {test::PassportRecord(21005678), test::PassportRecord(21005679),
                          test::UnfitPassportRecord(21005680), test::PassportRecord(21005681)})
    ASSERT_TRUE(db.WriteResult(r, &rep, false));
  ASSERT_TRUE(db.SetStickerNumber(4, "12345678909", &rep));

  values_.serials.Assign({21005678, 21005679, 21005680, 21005681});
  PassportListDialog d(values_, store_, false);
  d.SetStickerLookup([&](uint32_t serial) { return StickerInfoOf(db, serial, &rep); },
                     [&](const std::string& number, uint32_t serial) {
                       return StickerOwnerMessage(db, number, serial, &rep);
                     });
  d.show();
  d.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
  auto* list = Control<QTableWidget>(d, "1035");
  auto* status = d.findChild<QLabel*>("StickerStatus");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(list->horizontalHeaderItem(2)->text(), "Номер наклейки");
  EXPECT_EQ(list->item(2, 2)->text(), "не годен");
  EXPECT_FALSE(list->item(2, 2)->flags() & Qt::ItemIsEditable);
  EXPECT_EQ(list->item(3, 2)->text(), "12345678909");

  // As the scanner does it: digits (here with dashes) and Enter into the cell.
  auto type = [&](int row, const char* text) {
    list->setCurrentCell(row, 2);
    list->editItem(list->item(row, 2));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the view commits the editor's text queued
  };
  type(0, "1234-5678-901");
  EXPECT_EQ(list->item(0, 2)->text(), "12345678901");
  EXPECT_EQ(list->currentRow(), 1);  // the next scan goes to the next fit device
  EXPECT_TRUE(status->text().isEmpty());

  struct Case {
    const char* typed;
    const char* says;
  } refused[] = {
      {"12345678901", "Номер наклейки 12345678901 уже указан в списке для прибора №21-005678"},
      {"12345678909", "Номер наклейки 12345678909 уже указан для прибора №21-005681 (запись 4)"},
      {"123", "Номер наклейки должен состоять из 11 цифр"},
  };
  for (const Case& c : refused) {
    type(1, c.typed);
    EXPECT_EQ(status->text().toStdString(), c.says);
    EXPECT_EQ(list->item(1, 2)->text(), "");
  }
  EXPECT_EQ(values_.stickers, (std::map<uint32_t, std::string>{{21005678, "12345678901"}}));

  // "Номера подряд...": the fit devices without a stored number, in order.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* input = qobject_cast<QInputDialog*>(w)) {
        input->setTextValue("20000000001");
        input->accept();
      }
  });
  QTest::mouseClick(Control<QPushButton>(d, "Stickers"), Qt::LeftButton);
  EXPECT_EQ(values_.stickers, (std::map<uint32_t, std::string>{{21005678, "20000000001"},
                                                               {21005679, "20000000002"}}));
  EXPECT_EQ(list->item(1, 2)->text(), "20000000002");
  EXPECT_EQ(list->item(3, 2)->text(), "12345678909");
  QTest::mouseClick(Control<QPushButton>(d, "1"), Qt::LeftButton);
  EXPECT_EQ(values_.stickers.size(), 2u);
}

}  // namespace
}  // namespace zr3
