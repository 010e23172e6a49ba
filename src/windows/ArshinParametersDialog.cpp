#include "windows/ArshinParametersDialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/UserInterface.h"
#include "export/ArshinParametersFile.h"
#include "windows/DialogSupport.h"

namespace zr3 {

namespace {

std::vector<std::string> Lines(const QPlainTextEdit* edit) {
  std::vector<std::string> out;
  for (const QString& line : edit->toPlainText().split(QLatin1Char('\n'))) {
    const QString t = line.trimmed();
    if (!t.isEmpty()) out.push_back(t.toStdString());
  }
  return out;
}

QString Joined(const std::vector<std::string>& lines) {
  QStringList l;
  for (const std::string& s : lines) l << QString::fromStdString(s);
  return l.join(QLatin1Char('\n'));
}

std::string CellText(const QTableWidget* t, int row, int col) {
  const QTableWidgetItem* item = t->item(row, col);
  return item ? item->text().trimmed().toStdString() : std::string();
}

}  // namespace

ArshinParametersDialog::ArshinParametersDialog(std::filesystem::path file, QWidget* parent)
    : QDialog(parent), file_(std::move(file)) {
  setObjectName(QStringLiteral("ArshinParametersDialog"));
  setWindowTitle(QStringLiteral("Параметры выгрузки в ФГИС «Аршин»"));

  auto* main = new QGroupBox(QStringLiteral("Организация и методики"), this);
  auto* form = new QFormLayout(main);
  auto field = [&](const char* key, const char* label, std::string ArshinParameters::*member) {
    auto* edit = new QLineEdit(main);
    edit->setObjectName(QString::fromLatin1(key));
    form->addRow(QString::fromUtf8(label), edit);
    singles_.emplace_back(member, edit);
  };
  field("ORGANIZATION_WORK", "Организация-поверитель:", &ArshinParameters::organizationWork);
  field("ORGANIZATION_WORK_CODE", "Знак поверителя:", &ArshinParameters::organizationWorkCode);
  field("CERTIFICATE_NUMBER_WORK",
        "Аттестат аккредитации:", &ArshinParameters::certificateNumberWork);
  field("REGISTER_NUMBER_OLD", "Номер в реестре (VUD):", &ArshinParameters::registerNumberOld);
  field("METHODIC_OLD", "Методика поверки (VUD):", &ArshinParameters::methodicOld);
  field("REGISTER_NUMBER_NEW", "Номер в реестре:", &ArshinParameters::registerNumberNew);
  field("METHODIC_NEW", "Методика поверки:", &ArshinParameters::methodicNew);
  attach_ =
      new QCheckBox(QStringLiteral("Прикладывать к записям PDF-файл протокола поверки"), main);
  attach_->setObjectName(QStringLiteral("ATTACH_PROTOCOL"));
  form->addRow(attach_);

  // Keys the file keeps that the export does not use.
  auto* other = new QGroupBox(QStringLiteral("Прочие ключи файла (в выгрузку не идут)"), this);
  auto* otherForm = new QFormLayout(other);
  auto extra = [&](const char* key, std::string ArshinParameters::*member) {
    auto* edit = new QLineEdit(other);
    edit->setObjectName(QString::fromLatin1(key));
    otherForm->addRow(QString::fromLatin1(key) + QLatin1Char(':'), edit);
    singles_.emplace_back(member, edit);
  };
  extra("ORGANIZATION_OLD", &ArshinParameters::organizationOld);
  extra("ORGANIZATION_OLD_CODE", &ArshinParameters::organizationOldCode);
  extra("ORGANIZATION_NEW", &ArshinParameters::organizationNew);
  extra("ORGANIZATION_NEW_CODE", &ArshinParameters::organizationNewCode);
  extra("REGISTER_NUMBER_WORK", &ArshinParameters::registerNumberWork);
  extra("METHODIC_WORK", &ArshinParameters::methodicWork);
  extra("CERTIFICATE_NUMBER_OLD", &ArshinParameters::certificateNumberOld);
  extra("CERTIFICATE_NUMBER_NEW", &ArshinParameters::certificateNumberNew);

  auto* lists = new QGroupBox(QStringLiteral("Поверители и эталоны (по одному в строке)"), this);
  auto* listsLayout = new QHBoxLayout(lists);
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(QStringLiteral("Поверители:"), lists));
  metrologists_ = new QPlainTextEdit(lists);
  metrologists_->setObjectName(QStringLiteral("METROLOGIST_LASTNAME"));
  left->addWidget(metrologists_);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(QStringLiteral("Эталоны (регистрационные номера):"), lists));
  standards_ = new QPlainTextEdit(lists);
  standards_->setObjectName(QStringLiteral("MIETA_NUMBER"));
  right->addWidget(standards_);
  listsLayout->addLayout(left);
  listsLayout->addLayout(right);

  auto* means = new QGroupBox(QStringLiteral("Средства измерений"), this);
  auto* meansLayout = new QVBoxLayout(means);
  instruments_ = new QTableWidget(0, 4, means);
  instruments_->setObjectName(QStringLiteral("MI"));
  instruments_->setHorizontalHeaderLabels(
      {QStringLiteral("Наименование"), QStringLiteral("Номер типа"),
       QStringLiteral("Заводской номер"), QStringLiteral("Инвентарный номер")});
  instruments_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  instruments_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  instruments_->verticalHeader()->hide();
  auto* rowButtons = new QHBoxLayout;
  auto* add = new QPushButton(QStringLiteral("Добавить"), means);
  add->setObjectName(QStringLiteral("AddInstrument"));
  add->setAutoDefault(false);
  auto* remove = new QPushButton(QStringLiteral("Удалить"), means);
  remove->setObjectName(QStringLiteral("RemoveInstrument"));
  remove->setAutoDefault(false);
  rowButtons->addWidget(add);
  rowButtons->addWidget(remove);
  rowButtons->addStretch();
  meansLayout->addWidget(instruments_);
  meansLayout->addLayout(rowButtons);
  connect(add, &QPushButton::clicked, this, [this] {
    instruments_->insertRow(instruments_->rowCount());
    instruments_->setCurrentCell(instruments_->rowCount() - 1, 0);
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    if (instruments_->currentRow() >= 0) instruments_->removeRow(instruments_->currentRow());
  });

  auto* columns = new QHBoxLayout;
  auto* leftColumn = new QVBoxLayout;
  leftColumn->addWidget(main);
  leftColumn->addWidget(other);
  auto* rightColumn = new QVBoxLayout;
  rightColumn->addWidget(lists, 1);
  rightColumn->addWidget(means, 1);
  columns->addLayout(leftColumn, 1);
  columns->addLayout(rightColumn, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addWidget(AddOkCancelButtons(this));
  resize(980, 600);

  std::vector<std::string> problems;
  SetValues(LoadArshinParameters(file_, &problems));
}

void ArshinParametersDialog::SetValues(const ArshinParameters& p) {
  attachLoaded_ = p.attachProtocol;
  attach_->setChecked(p.attachProtocol == "1");
  for (const auto& [member, edit] : singles_) edit->setText(QString::fromStdString(p.*member));
  metrologists_->setPlainText(Joined(p.metrologists));
  standards_->setPlainText(Joined(p.referenceStandards));
  instruments_->setRowCount(static_cast<int>(p.instruments.size()));
  for (size_t i = 0; i < p.instruments.size(); ++i) {
    const ArshinInstrument& mi = p.instruments[i];
    const std::string cells[] = {mi.mi, mi.typeNumber, mi.manufactureNumber, mi.inventoryNumber};
    for (int c = 0; c < 4; ++c)
      instruments_->setItem(static_cast<int>(i), c,
                            new QTableWidgetItem(QString::fromStdString(cells[c])));
  }
}

ArshinParameters ArshinParametersDialog::Values() const {
  ArshinParameters p;
  for (const auto& [member, edit] : singles_) p.*member = edit->text().trimmed().toStdString();
  // Unticked, a file without the key stays without it.
  p.attachProtocol = attach_->isChecked() ? "1" : attachLoaded_.empty() ? "" : "0";
  p.metrologists = Lines(metrologists_);
  p.referenceStandards = Lines(standards_);
  for (int r = 0; r < instruments_->rowCount(); ++r) {
    ArshinInstrument mi{CellText(instruments_, r, 0), CellText(instruments_, r, 1),
                        CellText(instruments_, r, 2), CellText(instruments_, r, 3)};
    if (mi == ArshinInstrument{}) continue;  // an empty row added and left
    p.instruments.push_back(std::move(mi));
  }
  return p;
}

void ArshinParametersDialog::accept() {
  const ArshinParameters p = Values();
  const std::vector<std::string> problems = CheckArshinParameters(p);
  if (!problems.empty()) {
    std::string text = "Параметры не записаны:";
    for (const std::string& s : problems) text += "\r\n" + s;
    ShowMessage(this, text, kCaptionInformation, mb::kExclamation);
    return;
  }
  std::string error;
  if (!SaveArshinParameters(file_, p, &error)) {
    ShowMessage(this, file_.string() + ": " + error, kCaptionError, mb::kExclamation);
    return;
  }
  QDialog::accept();
}

}  // namespace zr3
