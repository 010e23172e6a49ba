#pragma once
// The report view's own context menu: copy, select all, print, save and
// zoom. The browser's menu (with Back and Reload, which would leave the
// report just made) never shows.
#include <QPointer>

class QAction;
class QMenu;
class QWebEngineView;

namespace zr3 {

// Zoom steps of the report: 25 % to 500 %.
inline constexpr double kReportZoomMin = 0.25, kReportZoomMax = 5.0, kReportZoomStep = 0.1;
// Zooms `view` by `steps` steps (negative: out); 0 restores 100 %.
void ZoomReport(QWebEngineView* view, int steps);

// Gives `view` the menu; `print` and `save` are the window's own commands
// (their state and shortcuts follow the window's rules). The menu made last
// is the view's child named "ReportContextMenu".
void InstallReportContextMenu(QWebEngineView* view, QAction* print, QAction* save);

}  // namespace zr3
