#include "windows/RunProgress.h"

#include <QProgressBar>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zr3 {

QProgressBar* MakeRunProgressBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName("RunProgress");
  bar->setAccessibleName(QStringLiteral("Ход поверки"));
  bar->setTextVisible(true);
  bar->setAlignment(Qt::AlignCenter);
  bar->setRange(0, 1);
  bar->setValue(0);
  bar->setFormat(QString());
  bar->hide();
  return bar;
}

void RunProgressBar::OnProgressText(const std::string& text) {
  static const std::string kLeft = "Осталось ";
  if (text.rfind(kLeft, 0) != 0) return;
  const double left = std::atof(text.c_str() + kLeft.size());
  if (countdownLeft_ < 0 || left > countdownLeft_) countdownTotal_ = left;
  countdownLeft_ = left;
  Update();
}

void RunProgressBar::OnPass(int pass, int maxPasses) {
  passText_ = "Проход " + std::to_string(pass) + " из " + std::to_string(maxPasses);
  if (bar_) bar_->show();
  pointText_.clear();
  countdownLeft_ = -1;
  Update();
}

void RunProgressBar::OnPoint(int point) {
  pointText_ =
      point <= 2 ? "точка " + std::to_string(point) : "давление, ток " + std::to_string(point - 2);
  countdownLeft_ = -1;
  Update();
}

void RunProgressBar::Reset() {
  if (bar_) bar_->hide();
  passText_.clear();
  pointText_.clear();
  countdownLeft_ = -1;
  countdownTotal_ = 0;
  Update();
}

void RunProgressBar::Update() {
  if (!bar_) return;
  std::string text = passText_;
  if (!pointText_.empty()) text += (text.empty() ? "" : ", ") + pointText_;
  if (countdownLeft_ >= 0) {
    char left[48];
    std::snprintf(left, sizeof left, "осталось %.1f сек.", countdownLeft_);
    text += (text.empty() ? "" : ": ") + std::string(left);
    const int total = std::max(1, static_cast<int>(countdownTotal_ * 10 + 0.5));
    bar_->setRange(0, total);
    bar_->setValue(std::clamp(total - static_cast<int>(countdownLeft_ * 10 + 0.5), 0, total));
  } else {
    bar_->setRange(0, 1);
    bar_->setValue(0);
  }
  const QString shown = QString::fromStdString(text);
  bar_->setFormat(shown);
  bar_->setToolTip(shown);
}

}  // namespace zr3
