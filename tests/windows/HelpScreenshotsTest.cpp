// Pictures for the documentation (scripts/screenshots.sh, under Xvfb): the
// help window with its contents and with a search, Qt's print dialog in
// Russian, and the report view's own context menu.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>

#include "WindowTestSupport.h"
#include "windows/HelpWindow.h"
#include "windows/ReportContextMenu.h"
#include "windows/ReportViewer.h"
#include "windows/WindowProgram.h"

namespace zr3::test {

namespace {

void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// What the screen shows in the window's frame (`extra`: a popup beside it).
bool Save(QWidget* w, const QString& name, QWidget* extra = nullptr) {
  w->raise();
  Settle(600);
  const QRect r = w->frameGeometry();
  QPixmap pm = w->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
  if (pm.isNull()) pm = w->grab();
  if (extra) {
    // A popup is drawn onto the picture where it stands over the window.
    QPainter p(&pm);
    p.drawPixmap(extra->frameGeometry().topLeft() - r.topLeft(), extra->grab());
  }
  return pm.save(qEnvironmentVariable("ZR3_SCREENSHOT_DIR") + "/" + name + ".png");
}

}  // namespace

class HelpScreenshotsTest : public QObject {
  Q_OBJECT
 private slots:
  void TakeThePictures();
};

void HelpScreenshotsTest::TakeThePictures() {
  if (qEnvironmentVariableIsEmpty("ZR3_SCREENSHOT_DIR")) QSKIP("ZR3_SCREENSHOT_DIR not set");
  InstallRussianTranslations(*qApp);
  HelpWindow help(std::filesystem::path(ZR3_BINARY_DIR) / "Service" / "help");
  help.setGeometry(20, 20, 900, 640);
  help.show();
  help.ShowPage("messages-run.htm#device");
  QVERIFY(WaitUntil([&] { return help.View()->url().fileName() == "messages-run.htm"; }));
  QVERIFY(Save(&help, "help-window"));
  help.SearchField()->setText("порт стенда");
  help.ShowSearch(help.SearchField()->text());
  Settle(800);
  QVERIFY(Save(&help, "help-search"));
  help.hide();

  QPrinter printer;
  QPrintDialog print(&printer);
  print.move(60, 60);
  print.open();
  QVERIFY(Save(&print, "print-dialog"));
  print.reject();

  TempDir dir;
  ReportViewer viewer;
  QAction printAction(QStringLiteral("Печать..."), &viewer),
      save(QStringLiteral("Сохранить..."), &viewer);
  InstallReportContextMenu(&viewer, &printAction, &save);
  viewer.setGeometry(20, 20, 640, 420);
  viewer.show();
  viewer.ShowReport(dir / "Report.htm",
                    "<html><body><h3>ПРОТОКОЛ ПОВЕРКИ № 12-345678</h3><p>Тепловычислитель ЗР3-02М"
                    "</p><p>Заключение: ГОДЕН</p></body></html>");
  QVERIFY(WaitUntil([&] { return viewer.PageLoaded() && viewer.ShowsReport(); }));
  emit viewer.customContextMenuRequested(QPoint(200, 120));
  QMenu* menu = nullptr;
  QVERIFY(WaitUntil([&] {
    menu = viewer.findChild<QMenu*>("ReportContextMenu", Qt::FindDirectChildrenOnly);
    return menu && menu->isVisible();
  }));
  QVERIFY(Save(&viewer, "report-context-menu", menu));
  menu->close();
}

ZR3_WINDOW_SUITE(HelpScreenshotsTest);

}  // namespace zr3::test

#include "HelpScreenshotsTest.moc"
