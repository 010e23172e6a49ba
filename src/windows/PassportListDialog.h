#pragma once
// "Печать паспортов": the serial numbers of a passport run, typed or read
// by a barcode scanner into the serial field, and the run's options. The
// rules live in printing/PassportList; this class only wires the controls
// (object names are the template's control ids).
#include <QDialog>

#include "app/ProfileStore.h"
#include "printing/PassportList.h"
#include "printing/PassportStickers.h"

class QCheckBox;
class QLabel;
class QTableWidgetItem;
class QDateEdit;
class QLineEdit;
class QTableWidget;
class QTimer;

namespace zr3 {

class PassportListDialog : public QDialog {
 public:
  // values: filled by the opener (title, pre-filled serials, force
  // duplicate); the stored options and dates are read from the store now.
  // After OK the values hold the dialog's choices and the store has them.
  PassportListDialog(PassportListValues& values, CProfileStore& store, bool useScanner,
                     QWidget* parent = nullptr);

  // The results file behind the sticker column: which devices are fit and
  // what they hold, and who holds a number. Without them the column takes
  // numbers for every listed device and checks them only within the list.
  void SetStickerLookup(StickerInfoLookup info, StickerOwnerCheck owner);

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Apply(SerialEntryRule::Action action);
  void AddEntry();
  void Fill(bool selectLast);
  void RemoveSelected();
  void RemoveAll();
  const PassportStickerInfo& InfoOf(uint32_t serial);
  void StickerEdited(QTableWidgetItem* item);
  void FillConsecutive();
  void Say(const std::string& text);

  PassportListValues& values_;
  CProfileStore& store_;
  SerialEntryRule rule_;
  bool clearing_ = false;
  bool filling_ = false;
  StickerInfoLookup info_;
  StickerOwnerCheck owner_;
  std::map<uint32_t, PassportStickerInfo> known_;
  QLabel* status_ = nullptr;

  QLineEdit* serial_ = nullptr;
  QTableWidget* list_ = nullptr;
  QTimer* timer_ = nullptr;
  QCheckBox* duplicate_ = nullptr;
  QCheckBox* periodical_ = nullptr;
  QCheckBox* noNextDate_ = nullptr;
  QCheckBox* passportPdf_ = nullptr;
  QCheckBox* protocolPdf_ = nullptr;
  QLineEdit* verifierName_ = nullptr;
  QDateEdit* verifierDate_ = nullptr;
  QLineEdit* engineerName_ = nullptr;
  QDateEdit* engineerDate_ = nullptr;
};

}  // namespace zr3
