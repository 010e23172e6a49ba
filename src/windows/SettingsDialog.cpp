#include "windows/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "reports/ReportHeader.h"
#include "storage/ResultsStore.h"
#include "windows/DialogSupport.h"

namespace zr3 {

namespace {

// Stores the numeric control id as the Qt object name and returns the same pointer, so that a
// widget can be created, named and assigned in one expression. findChild can then reach the
// control by its number.
template <typename W>
W* Named(W* w, int id) {
  w->setObjectName(QString::number(id));
  return w;
}

}  // namespace

SettingsDialog::SettingsDialog(ProgramSettings& current, CProfileStore& store,
                               const std::filesystem::path& programDir, ResultsStore& results,
                               ReportHeader& header, IUserInterface* reporter, QWidget* parent)
    : QDialog(parent),
      current_(current),
      store_(store),
      programDir_(programDir),
      results_(results),
      header_(header),
      reporter_(reporter) {
  setObjectName(QStringLiteral("SettingsDialog"));
  setWindowTitle(QStringLiteral("Параметры"));
  const QString useProgramFolder = QStringLiteral("Использовать рабочий каталог программы");
  const QString browse = QStringLiteral("Обзор...");

  auto folderGroup = [&](const char* title, QCheckBox*& check, int checkId, QLineEdit*& edit,
                         int editId, QPushButton*& button, int buttonId) {
    auto* group = new QGroupBox(QString::fromUtf8(title), this);
    check = Named(new QCheckBox(useProgramFolder, group), checkId);
    edit = Named(new QLineEdit(group), editId);
    button = Named(new QPushButton(browse, group), buttonId);
    auto* grid = new QGridLayout(group);
    grid->addWidget(check, 0, 0, 1, 2);
    grid->addWidget(edit, 1, 0);
    grid->addWidget(button, 1, 1);
    return group;
  };
  QGroupBox* work = folderGroup("Каталог для сохранения служебный информации:", useWorkFolder_,
                                1004, workFolder_, 1008, browseWork_, 1006);
  QGroupBox* db = folderGroup("Каталог для сохранения базы данных:", useWorkFolderDb_, 1007,
                              workFolderDb_, 1014, browseDb_, 1011);

  auto* reports = new QGroupBox(QStringLiteral("Формирование отчетов:"), this);
  useHeader_ = Named(new QCheckBox(QStringLiteral("Использовать шапку отчета"), reports), 1017);
  headerFile_ = Named(new QLineEdit(reports), 1022);
  browseHeader_ = Named(new QPushButton(browse, reports), 1020);
  auto* rgrid = new QGridLayout(reports);
  rgrid->addWidget(useHeader_, 0, 0, 1, 2);
  rgrid->addWidget(new QLabel(QStringLiteral("Файл шапки отчета:"), reports), 1, 0, 1, 2);
  rgrid->addWidget(headerFile_, 2, 0);
  rgrid->addWidget(browseHeader_, 2, 1);

  checkKalibr_ =
      Named(new QCheckBox(QStringLiteral("Проверять, что калибровки запрещены"), this), 1040);
  maker_ = Named(new QComboBox(this), 1053);
  for (const char* name : kMakerNames) maker_->addItem(QString::fromUtf8(name));
  scanner_ =
      Named(new QCheckBox(
                QStringLiteral("Использовать штрих-код сканнер при вводе серийных номеров"), this),
            1042);

  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  QDialogButtonBox* buttons = AddOkCancelButtons(this, Qt::Horizontal, &ok, &cancel);

  auto* makerRow = new QHBoxLayout;
  makerRow->addWidget(new QLabel(QStringLiteral("Изготовитель:"), this));
  makerRow->addWidget(maker_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(work);
  layout->addWidget(db);
  layout->addWidget(reports);
  layout->addWidget(checkKalibr_);
  layout->addLayout(makerRow);
  layout->addWidget(scanner_);
  layout->addWidget(buttons);

  // Initialisation from the main window's values.
  useWorkFolder_->setChecked(current.useWorkFolder != 0);
  useWorkFolderDb_->setChecked(current.useWorkFolderDb != 0);
  useHeader_->setChecked(current.useRostestHeader != 0);
  checkKalibr_->setChecked(current.checkKalibrEnable != 0);
  scanner_->setChecked(current.useBarCodeScanner != 0);
  workFolder_->setText(Q(current.workFolderPath));
  workFolderDb_->setText(Q(current.workFolderPathDb));
  headerFile_->setText(Q(current.pathVestoraConditions));
  maker_->setCurrentIndex(MakerListIndex(current.manufacturer));
  UpdateEnabled();

  for (QCheckBox* c : {useWorkFolder_, useWorkFolderDb_, useHeader_})
    connect(c, &QCheckBox::toggled, this, &SettingsDialog::UpdateEnabled);
  connect(browseWork_, &QPushButton::clicked, this,
          [this] { BrowseFolder(workFolder_, "Выбор каталога для хранения служебной информции"); });
  connect(browseDb_, &QPushButton::clicked, this,
          [this] { BrowseFolder(workFolderDb_, "Выбор каталога для хранения базы данных"); });
  connect(browseHeader_, &QPushButton::clicked, this, &SettingsDialog::BrowseHeaderFile);

  // The template's order.
  QWidget* order[] = {useWorkFolder_,
                      workFolder_,
                      browseWork_,
                      useWorkFolderDb_,
                      workFolderDb_,
                      browseDb_,
                      useHeader_,
                      headerFile_,
                      browseHeader_,
                      checkKalibr_,
                      maker_,
                      scanner_,
                      ok,
                      cancel};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  resize(460, sizeHint().height());
}

// The two folder boxes work inverted: checked means the program's own folder, so the path and its
// button are disabled. The header box is direct: checked enables its file field. A disabled field
// keeps its text and Values() still reads it, so switching a box on and off loses no path.
void SettingsDialog::UpdateEnabled() {
  const bool work = !useWorkFolder_->isChecked();
  workFolder_->setEnabled(work);
  browseWork_->setEnabled(work);
  const bool db = !useWorkFolderDb_->isChecked();
  workFolderDb_->setEnabled(db);
  browseDb_->setEnabled(db);
  const bool header = useHeader_->isChecked();
  headerFile_->setEnabled(header);
  browseHeader_->setEnabled(header);
}

void SettingsDialog::BrowseFolder(QLineEdit* edit, const char* title) {
  const QString folder = QFileDialog::getExistingDirectory(this, QString::fromUtf8(title),
                                                           edit->text(), QFileDialog::ShowDirsOnly);
  if (!folder.isEmpty()) edit->setText(folder);
}

void SettingsDialog::BrowseHeaderFile() {
  ProgramSettings v = Values();
  const QString file =
      QFileDialog::getOpenFileName(this, QStringLiteral("Открыть..."),
                                   Q(HeaderFileStartFolder(v, programDir_).string()),
                                   QStringLiteral("Файлы описаний (*.ini)"));
  if (!file.isEmpty()) headerFile_->setText(file);
}

// Starts from a default ProgramSettings and fills nine fields; a field not set here would carry
// its default, not the value in current_. A setting added to the dialog therefore needs a line
// here as well as one in the constructor's initialisation.
ProgramSettings SettingsDialog::Values() const {
  ProgramSettings v;
  v.useWorkFolder = useWorkFolder_->isChecked() ? 1 : 0;
  v.workFolderPath = S(workFolder_->text());
  v.useWorkFolderDb = useWorkFolderDb_->isChecked() ? 1 : 0;
  v.workFolderPathDb = S(workFolderDb_->text());
  v.useRostestHeader = useHeader_->isChecked() ? 1 : 0;
  v.pathVestoraConditions = S(headerFile_->text());
  v.checkKalibrEnable = checkKalibr_->isChecked() ? 1 : 0;
  // Index 1 gives 1; every other index, including -1 for no selection, gives 0.
  v.manufacturer = maker_->currentIndex() == 1 ? 1 : 0;
  v.useBarCodeScanner = scanner_->isChecked() ? 1 : 0;
  return v;
}

void SettingsDialog::accept() {
  const ProgramSettings v = Values();
  const std::string message = ValidateProgramSettings(v);
  if (!message.empty()) {
    ShowInformation(this, message);
    return;
  }
  DialogReports own(this);
  effects_ = ApplyConfirmedSettings(current_, v, store_, programDir_, results_, header_,
                                    reporter_ ? reporter_ : &own);
  QDialog::accept();
}

}  // namespace zr3
