#include "windows/StationPanel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/CHeatMeterVestoraApp.h"
#include "reports/Judgement.h"
#include "windows/DialogSupport.h"
#include "windows/QuestionBox.h"
#include "windows/ReportViewer.h"
#include "windows/RunProgress.h"
#include "windows/StatusLamps.h"

namespace zr3 {

namespace {
constexpr int kStatus = 1012, kOperation = 1034, kProgress = 1032, kVerifier = 1037;
constexpr int kBusyLamp = 1015;
}  // namespace

StationPanel::StationPanel(std::string name, bool training, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), training_(training), bridge_(*this) {
  setObjectName("StationPanel");
  setAccessibleName(Q(name_));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  title_ = new QLabel(Q(name_), this);
  title_->setObjectName("StationTitle");
  title_->setStyleSheet(QStringLiteral("QLabel { font-weight:bold; }"));
  layout->addWidget(title_);
  banner_ = new QLabel(this);
  banner_->setObjectName("VerdictBanner");
  banner_->setWordWrap(true);
  banner_->setAlignment(Qt::AlignCenter);
  banner_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  banner_->hide();
  layout->addWidget(banner_);
  viewer_ = new ReportViewer(this);
  layout->addWidget(viewer_, 1);
  progress_ = MakeRunProgressBar(this);
  progressState_.SetBar(progress_);
  layout->addWidget(progress_);

  auto* row = new QWidget(this);
  row->setObjectName("StatusLine");
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(2);
  auto text = [&](int id, int width, Qt::Alignment align, int stretch) {
    auto* l = new QLabel(row);
    l->setObjectName(QString::number(id));
    l->setAlignment(align | Qt::AlignVCenter);
    l->setMinimumWidth(width);
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    h->addWidget(l, stretch);
    texts_[id] = l;
  };
  text(kStatus, 60, Qt::AlignLeft, 5);
  text(kOperation, 40, Qt::AlignHCenter, 3);
  text(kProgress, 40, Qt::AlignHCenter, 3);
  text(kVerifier, 40, Qt::AlignHCenter, 2);
  auto frame = [&](int id, const char* caption) {
    auto* f = new QFrame(row);
    f->setObjectName(QString::number(id));
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Sunken);
    f->setFixedSize(id == 1028 ? 36 : 64, 18);
    f->setAccessibleName(QString::fromUtf8(caption));
    f->setToolTip(QString::fromUtf8(caption));
    h->addWidget(f, 0);
    return f;
  };
  auto lamp = [&](QFrame* f, int id, int x, LampPicture pic, const char* caption) {
    auto* l = new QLabel(f);
    l->setObjectName(QString::number(id));
    l->setPixmap(LampPixmap(pic));
    l->setGeometry(x, 3, 12, 12);
    l->setAccessibleName(QString::fromUtf8(caption));
    lamps_[id] = l;
  };
  lamp(frame(1028, "Занятость"), kBusyLamp, (36 - 12) / 2, LampPicture::kIdle, "Прибор свободен");
  QFrame* stand = frame(1026, "ПЛН5");
  lamp(stand, LampTimers::ControlId(Lamp::kStandReceive), 10, LampPicture::kDark, "ПЛН5: прием");
  lamp(stand, LampTimers::ControlId(Lamp::kStandTransmit), 42, LampPicture::kDark,
       "ПЛН5: передача");
  QFrame* device = frame(1030, "Прибор");
  lamp(device, LampTimers::ControlId(Lamp::kDeviceReceive), 10, LampPicture::kDark,
       "Прибор: прием");
  lamp(device, LampTimers::ControlId(Lamp::kDeviceTransmit), 42, LampPicture::kDark,
       "Прибор: передача");
  for (int id = LampTimers::kFirstTimer; id <= LampTimers::kLastTimer; ++id) {
    auto* t = new QTimer(this);
    t->setSingleShot(true);
    connect(t, &QTimer::timeout, this, [this, id] { OnLampTimer(id); });
    lampTimers_[id] = t;
  }
  layout->addWidget(row);
  viewer_->ShowBlank();
}

StationPanel::~StationPanel() { bridge_.Close(); }

QLabel* StationPanel::StatusControl(int id) const {
  auto it = texts_.find(id);
  return it == texts_.end() ? nullptr : it->second;
}

void StationPanel::SetText(int id, const std::string& text) {
  if (QLabel* l = StatusControl(id)) {
    l->setText(Q(text));
    l->setToolTip(Q(text));
  }
}

void StationPanel::SetVerifier(const std::string& name) { SetText(kVerifier, name); }

void StationPanel::RunStarted() {
  running_ = true;
  banner_->hide();
  banner_->clear();
  emit BusyChanged();
}

std::vector<ResultsRecord> StationPanel::RunRecords() const {
  std::lock_guard<std::mutex> lock(recordsMutex_);
  return records_;
}

void StationPanel::AddRunRecord(const ResultsRecord& record) {
  std::lock_guard<std::mutex> lock(recordsMutex_);
  records_.push_back(record);
}

void StationPanel::ShowStatus(const std::string& text) { SetText(kStatus, text); }
void StationPanel::ShowOperation(const std::string& text) { SetText(kOperation, text); }
void StationPanel::ShowControlText(int id, const std::string& text) { SetText(id, text); }

void StationPanel::ShowProgress(const std::string& text) {
  SetText(kProgress, text);
  progressState_.OnProgressText(text);
}

void StationPanel::ShowPass(int pass, int maxPasses) { progressState_.OnPass(pass, maxPasses); }
void StationPanel::ShowPoint(int point) { progressState_.OnPoint(point); }

void StationPanel::AppendLog(const std::string& line) {
  if (logSink_) logSink_(name_ + ": " + line);
}

void StationPanel::SetBusy(bool busy) {
  if (QLabel* l = lamps_[kBusyLamp]) {
    l->setPixmap(LampPixmap(busy ? LampPicture::kBusy : LampPicture::kIdle));
    l->setAccessibleName(busy ? QStringLiteral("Прибор занят") : QStringLiteral("Прибор свободен"));
  }
}

void StationPanel::BlinkLamp(zr3::Lamp lamp) {
  auto it = lampTimers_.find(LampTimers::StartTimer(lamp));
  if (it != lampTimers_.end()) it->second->start(static_cast<int>(LampTimers::kBlinkMs));
}

void StationPanel::OnLampTimer(int timerId) {
  const auto action = LampTimers::OnTimer(timerId);
  if (!action) return;
  lampTimers_[action->killTimer]->stop();
  if (QLabel* l = lamps_[LampTimers::ControlId(action->lamp)]) {
    l->setPixmap(LampPixmap(action->lit ? LampPicture::kLit : LampPicture::kDark));
    l->setProperty("lit", action->lit);
  }
  if (action->startTimer) lampTimers_[action->startTimer]->start(static_cast<int>(action->startMs));
}

void StationPanel::OpenQuestion(uint64_t id, const std::string& text, const std::string& caption,
                                unsigned style) {
  questions_.Open(window(), id, text, caption, style);
}

void StationPanel::CloseQuestion(uint64_t id) { questions_.Close(id); }

int StationPanel::AskModal(const std::string& text, const std::string& caption, unsigned style) {
  return AskQuestionModal(window(), text, caption, style);
}

void StationPanel::ShowReportFile(const std::filesystem::path& path) {
  viewer_->ShowReportFile(path);
}

void StationPanel::RunFinished(const RunOutcome& outcome) {
  finished_.push_back(outcome);
  running_ = false;
  progressState_.Reset();
  if (outcome.completed && !outcome.verdict.empty()) {
    const bool passed = outcome.verdict == kVerdictPassed;
    std::string failed;
    const std::vector<ResultsRecord> records = RunRecords();
    if (!passed && !records.empty()) failed = JudgeRecords(records.back()).failedText;
    std::string text = outcome.verdict + "   №" + outcome.serialText;
    if (!failed.empty()) text += "\nВне допуска: " + failed;
    if (training_) text += std::string("\n") + kTrainingMark;
    banner_->setText(Q(text));
    banner_->setAccessibleName(Q(text));
    banner_->setProperty("passed", passed);
    banner_->setStyleSheet(
        passed ? QStringLiteral("QLabel { background:#1E7B34; color:white; font-size:14pt; "
                                "font-weight:bold; padding:4px; }")
               : QStringLiteral("QLabel { background:#B00020; color:white; font-size:14pt; "
                                "font-weight:bold; padding:4px; }"));
    banner_->show();
    if (outcome.stored) SetText(kStatus, "Поверка завершена: " + outcome.verdict);
  }
  emit RunEnded(Q(name_));
  emit BusyChanged();
}

}  // namespace zr3
