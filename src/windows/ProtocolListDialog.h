#pragma once
// "Протоколы поверки": the serial numbers of the protocols to show (typed and
// confirmed with Enter, or scanned: taken one second after the scanner's
// last character), and the protocol data to set first when "Изменить данные
// протоколов" is ticked. The choices persist in Settings\ReportsVestora.
#include <QDialog>
#include <string>
#include <vector>

#include "app/ProfileStore.h"
#include "reports/ProtocolList.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace zr3 {

class ProtocolListDialog : public QDialog {
  Q_OBJECT
 public:
  // `verifiers`: the verifier names of the current mode.
  ProtocolListDialog(CProfileStore& store, const std::vector<std::string>& verifiers,
                     bool useBarCodeScanner, QWidget* parent = nullptr);

  const std::vector<uint32_t>& Serials() const { return serials_.Numbers(); }
  // Where "История изменений..." reads the chosen serial's history; none:
  // the button stays hidden.
  void SetHistorySource(ResultsStore* results);
  const ProtocolListChoices& Choices() const { return choices_; }

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddEntry();
  void Fill(bool selectLast);
  void UpdateEnabled();

  CProfileStore& store_;
  bool scanner_;
  bool clearing_ = false;
  SerialEntryList serials_;
  ProtocolListChoices choices_;
  QLineEdit* serial_;
  QTableWidget* list_;
  QTimer* timer_;
  QComboBox* verifier_;
  QDateEdit* date_;
  QComboBox* maker_;
  QCheckBox* periodical_;
  QCheckBox* change_;
  QPushButton* history_;
  ResultsStore* results_ = nullptr;
};

// Command 32795 "Протоколы поверки (списком)...": the dialog, then the
// newest result of each serial as one page (the data changed first when
// asked). The outcome's page and records go to the main window's viewer
// and report records; its serials pre-fill the passport list.
ProtocolListOutcome RunProtocolListCommand(QWidget* parent, CProfileStore& store,
                                           const std::vector<std::string>& verifiers,
                                           bool useBarCodeScanner, ResultsStore& results,
                                           const ReportDataTargets& targets);

}  // namespace zr3
