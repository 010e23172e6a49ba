#pragma once
// "Параметры выгрузки в ФГИС «Аршин»": every key of arshin_params.txt in
// one window instead of hand-editing; OK checks what the registry's schema
// will demand and writes the file (Windows-1251, CRLF, the lines it does
// not know kept) before it closes.
#include <QDialog>
#include <filesystem>

#include "export/ArshinParameters.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;

namespace zr3 {

class ArshinParametersDialog : public QDialog {
 public:
  // Opens with the parameters the file holds now.
  ArshinParametersDialog(std::filesystem::path file, QWidget* parent = nullptr);

  // The values as the dialog shows them.
  ArshinParameters Values() const;
  void SetValues(const ArshinParameters& p);

  void accept() override;

 private:
  std::filesystem::path file_;
  std::vector<std::pair<std::string ArshinParameters::*, QLineEdit*>> singles_;
  QPlainTextEdit* metrologists_ = nullptr;
  QPlainTextEdit* standards_ = nullptr;
  QTableWidget* instruments_ = nullptr;
  QCheckBox* attach_ = nullptr;
  std::string attachLoaded_;
};

}  // namespace zr3
