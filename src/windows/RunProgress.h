#pragma once
// Where a run is, as a progress bar shows it: the pass, the test point and
// the countdown of the wait in progress (read from the progress line's
// "Осталось 12.5 сек."). The main window and every station panel have one.
#include <string>

class QProgressBar;
class QWidget;

namespace zr3 {

// The bar itself ("RunProgress", "Ход поверки"), hidden until a pass starts.
QProgressBar* MakeRunProgressBar(QWidget* parent);

class RunProgressBar {
 public:
  void SetBar(QProgressBar* bar) { bar_ = bar; }

  // The progress line; a countdown moves the bar. A rise starts a new wait,
  // whose first value is its length.
  void OnProgressText(const std::string& text);
  void OnPass(int pass, int maxPasses);  // shows the bar
  void OnPoint(int point);
  void Reset();  // the run ended: the bar hidden and empty

 private:
  void Update();

  QProgressBar* bar_ = nullptr;
  std::string passText_, pointText_;
  double countdownTotal_ = 0, countdownLeft_ = -1;
};

}  // namespace zr3
