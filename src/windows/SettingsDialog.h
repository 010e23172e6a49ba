#pragma once
// "Параметры": the folders of service information and of the results file,
// the report header and its file, the calibration-lock check, the maker and
// the barcode scanner. OK checks the folders and the header file (a refusal
// keeps the dialog open with its message), then writes the nine keys and
// lets the program follow: the results file reopened when its folder
// changed, the report header reread when its file changed.
#include <QDialog>
#include <filesystem>

#include "app/ProfileStore.h"
#include "app/ProgramSettings.h"
#include "app/UserInterface.h"
#include "verification/SettingsEffects.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace zr3 {

class ReportHeader;
class ResultsStore;

class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // `current` is the main window's copy of the settings; it takes the new
  // values on OK. `reporter` shows what reopening or rereading reports
  // (null: a reporter over this dialog).
  SettingsDialog(ProgramSettings& current, CProfileStore& store,
                 const std::filesystem::path& programDir, ResultsStore& results,
                 ReportHeader& header, IUserInterface* reporter = nullptr,
                 QWidget* parent = nullptr);

  // The values as the controls hold them.
  ProgramSettings Values() const;
  // What the last OK did.
  const SettingsEffects& Effects() const { return effects_; }

  void accept() override;

 private:
  void UpdateEnabled();
  void BrowseFolder(QLineEdit* edit, const char* title);
  void BrowseHeaderFile();

  ProgramSettings& current_;
  CProfileStore& store_;
  std::filesystem::path programDir_;
  ResultsStore& results_;
  ReportHeader& header_;
  IUserInterface* reporter_;
  SettingsEffects effects_;

  QCheckBox* useWorkFolder_;
  QLineEdit* workFolder_;
  QPushButton* browseWork_;
  QCheckBox* useWorkFolderDb_;
  QLineEdit* workFolderDb_;
  QPushButton* browseDb_;
  QCheckBox* useHeader_;
  QLineEdit* headerFile_;
  QPushButton* browseHeader_;
  QCheckBox* checkKalibr_;
  QComboBox* maker_;
  QCheckBox* scanner_;
};

}  // namespace zr3
