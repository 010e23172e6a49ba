#include "windows/ReportContextMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <cmath>

namespace zr3 {

void ZoomReport(QWebEngineView* view, int steps) {
  double factor = 1.0;
  if (steps != 0)
    factor = std::clamp(std::round((view->zoomFactor() + steps * kReportZoomStep) * 100) / 100,
                        kReportZoomMin, kReportZoomMax);
  view->setZoomFactor(factor);
}

void InstallReportContextMenu(QWebEngineView* view, QAction* print, QAction* save) {
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(
      view, &QWidget::customContextMenuRequested, view,
      [view, print = QPointer<QAction>(print), save = QPointer<QAction>(save)](const QPoint& at) {
        if (auto* old = view->findChild<QMenu*>("ReportContextMenu", Qt::FindDirectChildrenOnly))
          old->deleteLater();
        auto* menu = new QMenu(view);
        menu->setObjectName("ReportContextMenu");
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QWebEnginePage* page = view->page();
        QAction* copy = menu->addAction(QStringLiteral("Копировать"), view,
                                        [page] { page->triggerAction(QWebEnginePage::Copy); });
        copy->setObjectName("ReportCopy");
        copy->setShortcut(QKeySequence::Copy);
        copy->setEnabled(page->hasSelection());
        QAction* all = menu->addAction(QStringLiteral("Выделить всё"), view,
                                       [page] { page->triggerAction(QWebEnginePage::SelectAll); });
        all->setObjectName("ReportSelectAll");
        all->setShortcut(QKeySequence::SelectAll);
        menu->addSeparator();
        if (print) menu->addAction(print);
        if (save) menu->addAction(save);
        menu->addSeparator();
        QAction* in =
            menu->addAction(QStringLiteral("Увеличить"), view, [view] { ZoomReport(view, 1); });
        in->setObjectName("ReportZoomIn");
        in->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus));
        in->setEnabled(view->zoomFactor() < kReportZoomMax);
        QAction* out =
            menu->addAction(QStringLiteral("Уменьшить"), view, [view] { ZoomReport(view, -1); });
        out->setObjectName("ReportZoomOut");
        out->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
        out->setEnabled(view->zoomFactor() > kReportZoomMin);
        QAction* normal = menu->addAction(QStringLiteral("Обычный масштаб"), view,
                                          [view] { ZoomReport(view, 0); });
        normal->setObjectName("ReportZoomReset");
        normal->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
        menu->popup(view->mapToGlobal(at));
      });
}

}  // namespace zr3
