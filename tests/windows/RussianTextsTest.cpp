// No English reaches the operator: Qt's own buttons and dialogs in Russian,
// the report view's own context menu (without the browser's Back and
// Reload), and the window program without a display.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QWebEngineView>

#include "WindowTestSupport.h"
#include "windows/ReportContextMenu.h"
#include "windows/ReportViewer.h"
#include "windows/WindowProgram.h"

namespace zr3::test {

class RussianTextsTest : public QObject {
  Q_OBJECT
 private slots:
  void QtDialogsAndButtonsSpeakRussian();
  void ReportMenuCopiesPrintsSavesAndZooms();
  void WindowWithoutADisplaySaysSoInRussian();
};

void RussianTextsTest::QtDialogsAndButtonsSpeakRussian() {
  InstallRussianTranslations(*qApp);
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                       QDialogButtonBox::No | QDialogButtonBox::Close);
  QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QString("Отмена"));
  QCOMPARE(box.button(QDialogButtonBox::Yes)->text(), QString("&Да"));
  QCOMPARE(box.button(QDialogButtonBox::No)->text(), QString("&Нет"));
  QCOMPARE(box.button(QDialogButtonBox::Close)->text(), QString("Закрыть"));
  QPrinter printer;
  QPrintDialog print(&printer);
  QCOMPARE(print.windowTitle(), QString("Печать"));
  QPageSetupDialog setup(&printer);
  QCOMPARE(setup.windowTitle(), QString("Параметры страницы"));
}

void RussianTextsTest::ReportMenuCopiesPrintsSavesAndZooms() {
  TempDir dir;
  const auto page = dir / "Report.htm";
  ReportViewer viewer;
  viewer.resize(600, 400);
  viewer.show();
  QAction print(QStringLiteral("Печать..."), &viewer),
      save(QStringLiteral("Сохранить..."), &viewer);
  int printed = 0;
  connect(&print, &QAction::triggered, [&] { ++printed; });
  InstallReportContextMenu(&viewer, &print, &save);
  viewer.ShowReport(page, "<html><body><p>Протокол поверки 12-345678</p></body></html>");
  QVERIFY(WaitUntil([&] { return viewer.PageLoaded() && viewer.ShowsReport(); }));

  auto openMenu = [&] {
    emit viewer.customContextMenuRequested(QPoint(20, 20));
    QMenu* menu = nullptr;
    WaitUntil([&] {
      menu = viewer.findChild<QMenu*>("ReportContextMenu", Qt::FindDirectChildrenOnly);
      return menu && menu->isVisible();
    });
    return menu;
  };
  QMenu* menu = openMenu();
  QVERIFY(menu);
  QStringList texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text();
  QCOMPARE(texts, QStringList({"Копировать", "Выделить всё", "Печать...", "Сохранить...",
                               "Увеличить", "Уменьшить", "Обычный масштаб"}));
  QVERIFY(!menu->findChild<QAction*>("ReportCopy")->isEnabled());  // nothing selected yet

  menu->findChild<QAction*>("ReportSelectAll")->trigger();
  menu->close();
  QVERIFY(WaitUntil([&] { return viewer.page()->hasSelection(); }));
  menu = openMenu();
  QAction* copy = menu->findChild<QAction*>("ReportCopy");
  QVERIFY(copy->isEnabled());
  QApplication::clipboard()->clear();
  copy->trigger();
  QVERIFY(WaitUntil([] { return QApplication::clipboard()->text().contains("12-345678"); }));

  menu->findChild<QAction*>("ReportZoomIn")->trigger();
  QVERIFY(qFuzzyCompare(viewer.zoomFactor(), 1.1));
  menu->close();
  for (int i = 0; i < 60; ++i) ZoomReport(&viewer, -1);
  QVERIFY(qFuzzyCompare(viewer.zoomFactor(), kReportZoomMin));
  menu = openMenu();
  QVERIFY(!menu->findChild<QAction*>("ReportZoomOut")->isEnabled());
  menu->findChild<QAction*>("ReportZoomReset")->trigger();
  QVERIFY(qFuzzyCompare(viewer.zoomFactor(), 1.0));
  menu->close();
  menu = openMenu();
  for (QAction* a : menu->actions())
    if (a->text() == "Печать...") a->trigger();
  QCOMPARE(printed, 1);
  menu->close();
}

void RussianTextsTest::WindowWithoutADisplaySaysSoInRussian() {
  TempDir home;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("QT_QPA_PLATFORM", "xcb");
  p.setProcessEnvironment(env);
  p.start(QString::fromStdString(ZR3_BINARY_DIR "/zr3-vestora"),
          {"--home", QString::fromStdString(home.path().string())});
  QVERIFY(p.waitForFinished(60000));
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), 1);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  QVERIFY2(err.contains(
               "zr3-vestora: Не удалось открыть дисплей: программе нужен графический сеанс."),
           qPrintable(err));
  QVERIFY2(!err.contains("could not connect"), qPrintable(err));
}

ZR3_WINDOW_SUITE(RussianTextsTest);

}  // namespace zr3::test

#include "RussianTextsTest.moc"
