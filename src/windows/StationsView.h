#pragma once
// The main window's stations when it runs more than one: a panel per station
// (StationPanel), as tabs, or as tiles side by side once the window is wide
// enough for them; the stations themselves in a StationSet. "Начать
// поверку" and "Стоп" act on the current station (the tab shown, or the tile
// clicked last), "Начать все" and "Остановить все" on all. Window thread only.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QGridLayout;
class QStackedLayout;
class QTabWidget;

namespace zr3 {

class CompositionRoot;
class StartupContext;
class StationPanel;
class StationSet;

class StationsView final : public QWidget {
  Q_OBJECT
 public:
  // Width from which the panels are tiles instead of tabs.
  static constexpr int kTilesFromWidth = 1200;

  // Stations 1..count of `root` (which outlives the view); `log` takes the
  // stations' exchange lines, each with its station's name before it.
  StationsView(const CompositionRoot& root, StartupContext& ctx, int count,
               std::function<void(const std::string&)> log, QWidget* parent = nullptr);
  ~StationsView() override;

  int Count() const { return static_cast<int>(panels_.size()); }
  StationPanel* Panel(int i) const { return panels_.at(static_cast<size_t>(i)); }
  int Current() const { return current_; }
  void SetCurrent(int i);
  bool Tiled() const { return tiled_; }
  StationSet& Stations() { return *set_; }

  // A run with the settings of the start-up state and `verifier`; false when
  // the station is busy.
  bool Start(int i, const std::string& verifier);
  // Every idle station; the number started.
  int StartAll(const std::string& verifier);
  void Stop(int i);
  void StopAll();
  // A station has a run going (for closing the window).
  bool AnyBusy() const;
  // Station i's run started and its end not yet shown (for the commands).
  bool Busy(int i) const;
  void SetVerifier(const std::string& name);
  // Program end: open questions answered as cancelled, every station stopped
  // and its workers ended.
  void Shutdown();

 signals:
  void StateChanged();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Arrange(bool tiles);

  const CompositionRoot& root_;
  StartupContext& ctx_;
  std::vector<StationPanel*> panels_;
  QStackedLayout* stack_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QWidget* tiles_ = nullptr;
  QGridLayout* grid_ = nullptr;
  bool tiled_ = false;
  int current_ = 0;
  std::unique_ptr<StationSet> set_;
};

}  // namespace zr3
