#pragma once
// "Монитор обменов": every line the devices log, in a fixed-pitch font, with
// the 15000-line cap; "Очистить содержимое" and "Сохранить содержимое
// как..." (Windows-1251 text). Closing hides it (it keeps its contents) and
// writes Settings\View\IoMonitor / Show = 0; its placement is kept under
// Settings\Screen\IoMonitor.
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "windows/MonitorLog.h"
#include "windows/WidgetPlacement.h"

class QPlainTextEdit;
class QAction;
class QComboBox;

namespace zr3 {

class ExchangeMonitor : public QWidget {
  Q_OBJECT
 public:
  explicit ExchangeMonitor(QWidget* parent = nullptr);
  ~ExchangeMonitor() override;

  // One log text (as the devices send it, ending in "\r\n").
  void AppendLine(const std::string& text);
  void ClearContents();
  // "Сохранить содержимое как..." with the path the dialog returned.
  bool SaveContentsTo(const std::string& chosenPath);
  const MonitorLog& Log() const { return log_; }
  QPlainTextEdit* TextControl() const { return text_; }
  // Shows or hides it and writes the visibility.
  void SetShown(bool shown);
  // Several stations: their lines start with "Станция N: "; a choice above
  // the text shows one station's lines or all ("Все станции").
  void SetStations(const std::vector<std::string>& names);
  // "" for all, else the station whose lines are shown.
  void ShowStation(const std::string& name);
  QComboBox* StationChoice() const { return stationChoice_; }

 signals:
  void VisibilityChanged(bool visible);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void SaveAs();
  WindowPlacement CurrentPlacement() const;

  bool Shown(const std::string& line) const;
  void Refill();

  MonitorLog log_;
  QPlainTextEdit* text_ = nullptr;
  QComboBox* stationChoice_ = nullptr;
  std::string station_;  // the station shown; empty: all
  PlacementKeeper placement_;
};

}  // namespace zr3
