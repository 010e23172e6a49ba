#include "windows/StationsView.h"

#include <QEvent>
#include <QGridLayout>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QTabWidget>
#include <algorithm>
#include <cmath>

#include "program/CompositionRoot.h"
#include "verification/StartupContext.h"
#include "verification/StationSet.h"
#include "windows/DialogSupport.h"
#include "windows/StationPanel.h"

namespace zr3 {

StationsView::StationsView(const CompositionRoot& root, StartupContext& ctx, int count,
                           std::function<void(const std::string&)> log, QWidget* parent)
    : QWidget(parent), root_(root), ctx_(ctx) {
  setObjectName("StationsView");
  stack_ = new QStackedLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("StationTabs");
  tiles_ = new QWidget(this);
  tiles_->setObjectName("StationTiles");
  grid_ = new QGridLayout(tiles_);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(4);
  stack_->addWidget(tabs_);
  stack_->addWidget(tiles_);
  std::vector<StationSpec> specs;
  numbers_ = root_.StationNumbers();
  if (static_cast<int>(numbers_.size()) > count) numbers_.resize(static_cast<size_t>(count));
  std::vector<int> conflicting;
  conflicts_ = root_.ConflictsAmong(numbers_, &conflicting);
  for (int n : numbers_) {
    auto* panel = new StationPanel(root_.NameOfStation(n), ctx_.Training());
    panel->SetLogSink(log);
    panel->installEventFilter(this);
    connect(panel, &StationPanel::BusyChanged, this, &StationsView::StateChanged);
    panels_.push_back(panel);
    StationSpec spec;
    spec.name = panel->Name();
    std::string error;
    bool refused = false;
    if (!root_.MakeStationConfigFor(n, &spec.config, &error)) {
      // The composition root counted it: it can be made.
      panel->ShowStatus(error);
      refused = true;
    }
    if (std::find(conflicting.begin(), conflicting.end(), n) != conflicting.end()) {
      // Made (its panel shows), never started until settings.ini is put right.
      panel->ShowStatus(kConflictStatus);
      refused = true;
    }
    refused_.push_back(refused);
    spec.ui = &panel->Bridge();
    specs.push_back(std::move(spec));
  }
  set_ = std::make_unique<StationSet>(std::move(specs));
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) {
    if (!tiled_ && i >= 0) SetCurrent(i);
  });
  Arrange(false);
}

StationsView::~StationsView() { Shutdown(); }

void StationsView::Shutdown() {
  if (!set_) return;
  for (StationPanel* p : panels_) p->Bridge().Close();
  set_.reset();
}

void StationsView::Arrange(bool tiles) {
  tiled_ = tiles;
  if (tiles) {
    while (tabs_->count() > 0) tabs_->removeTab(0);
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(panels_.size()))));
    for (size_t i = 0; i < panels_.size(); ++i) {
      panels_[i]->setParent(tiles_);
      grid_->addWidget(panels_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
      panels_[i]->show();
    }
    stack_->setCurrentWidget(tiles_);
  } else {
    for (StationPanel* p : panels_) {
      grid_->removeWidget(p);
      tabs_->addTab(p, Q(p->Name()));
    }
    tabs_->setCurrentIndex(current_);
    stack_->setCurrentWidget(tabs_);
  }
  SetCurrent(current_);
}

void StationsView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const bool tiles = e->size().width() >= kTilesFromWidth;
  if (tiles != tiled_) Arrange(tiles);
}

bool StationsView::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::FocusIn) {
    for (size_t i = 0; i < panels_.size(); ++i)
      if (panels_[i] == watched) SetCurrent(static_cast<int>(i));
  }
  return QWidget::eventFilter(watched, e);
}

void StationsView::SetCurrent(int i) {
  if (i < 0 || i >= Count()) return;
  current_ = i;
  if (!tiled_ && tabs_->currentIndex() != i) tabs_->setCurrentIndex(i);
  // The current tile is framed.
  for (size_t k = 0; k < panels_.size(); ++k)
    panels_[k]->setStyleSheet(tiled_ && static_cast<int>(k) == i
                                  ? QStringLiteral("#StationPanel { border:2px solid #2A6FDB; }")
                                  : QString());
  emit StateChanged();
}

bool StationsView::Start(int i, const std::string& verifier) {
  if (!set_ || i < 0 || i >= Count() || Refused(i)) return false;
  VerificationSettings s = root_.RunSettingsFor(numbers_[static_cast<size_t>(i)], ctx_);
  s.verifier = verifier;
  if (!set_->Start(static_cast<size_t>(i), s)) return false;
  panels_[static_cast<size_t>(i)]->RunStarted();
  return true;
}

int StationsView::StartAll(const std::string& verifier) {
  if (!set_) return 0;
  int started = 0;
  for (int i = 0; i < Count(); ++i)
    if (!set_->IsBusy(static_cast<size_t>(i)) && Start(i, verifier)) ++started;
  return started;
}

void StationsView::Stop(int i) {
  if (!set_ || i < 0 || i >= Count()) return;
  set_->Stop(static_cast<size_t>(i));
  panels_[static_cast<size_t>(i)]->Bridge().CancelQuestions();
}

void StationsView::StopAll() {
  for (int i = 0; i < Count(); ++i) Stop(i);
}

bool StationsView::Busy(int i) const {
  // What the panel has seen on the window thread: its run started, and its
  // end not yet shown.
  return set_ && i >= 0 && i < Count() && panels_[static_cast<size_t>(i)]->Running();
}

bool StationsView::Refused(int i) const {
  return i >= 0 && i < Count() && refused_[static_cast<size_t>(i)];
}

bool StationsView::AnyBusy() const { return set_ && set_->AnyBusy(); }

void StationsView::SetVerifier(const std::string& name) {
  for (StationPanel* p : panels_) p->SetVerifier(name);
}

}  // namespace zr3
