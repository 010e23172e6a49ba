// The help window: back and forward through the pages seen, the search
// through every page, and F1 in a modal dialog opening that dialog's page
// in a help window the dialog does not shut out.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "WindowTestSupport.h"
#include "verification/StartupContext.h"
#include "windows/CommandTable.h"
#include "windows/ExchangeMonitor.h"
#include "windows/HelpWindow.h"
#include "windows/MainWindow.h"
#include "windows/ReportViewer.h"

namespace zr3::test {

namespace {

namespace fs = std::filesystem;

const fs::path kHelp = fs::path(ZR3_BINARY_DIR) / "Service" / "help";

QString FileOf(QWebEngineView* v) { return QFileInfo(v->url().toLocalFile()).fileName(); }

QString Text(QWebEngineView* v) {
  QString text;
  bool done = false;
  v->page()->toPlainText([&](const QString& t) {
    text = t;
    done = true;
  });
  WaitUntil([&] { return done; });
  return text;
}

bool Loaded(QWebEngineView* v, const QString& file) {
  bool finished = false;
  auto c = QObject::connect(v, &QWebEngineView::loadFinished, [&](bool) { finished = true; });
  const bool ok = WaitUntil([&] { return finished && FileOf(v) == file; }, 10000);
  QObject::disconnect(c);
  return ok;
}

HelpWindow* OpenHelpWindow(const QString& page) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* h = qobject_cast<HelpWindow*>(w); h && h->isVisible() && FileOf(h->View()) == page)
      return h;
  return nullptr;
}

}  // namespace

class HelpWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void GoesBackAndForwardThroughThePagesSeen();
  void SearchListsThePagesThatHoldTheWords();
  void F1InADialogOpensItsOwnPage();
};

void HelpWindowTest::GoesBackAndForwardThroughThePagesSeen() {
  HelpWindow h(kHelp);
  h.show();
  QVERIFY(!h.BackAction()->isEnabled());
  h.ShowPage({});
  QVERIFY(Loaded(h.View(), "index.htm"));
  h.ShowPage("files.htm#versions");
  QVERIFY(Loaded(h.View(), "files.htm"));
  QCOMPARE(h.View()->url().fragment(), QString("versions"));
  QVERIFY(h.BackAction()->isEnabled());
  QVERIFY(!h.ForwardAction()->isEnabled());
  h.BackAction()->trigger();
  QVERIFY(Loaded(h.View(), "index.htm"));
  QVERIFY(WaitUntil([&] { return h.ForwardAction()->isEnabled(); }));
  h.ForwardAction()->trigger();
  QVERIFY(Loaded(h.View(), "files.htm"));
  QVERIFY(h.windowTitle().startsWith("Справка: "));
}

void HelpWindowTest::SearchListsThePagesThatHoldTheWords() {
  HelpWindow h(kHelp);
  h.show();
  h.ShowPage({});
  QVERIFY(Loaded(h.View(), "index.htm"));
  h.SearchField()->setText("versions.txt");
  QTest::keyClick(h.SearchField(), Qt::Key_Return);
  QVERIFY(WaitUntil([&] { return Text(h.View()).startsWith("Поиск: versions.txt"); }));
  const QString list = Text(h.View());
  QVERIFY2(list.contains("Versions.txt"), qPrintable(list));
  QVERIFY(list.contains("Найдено страниц"));
  // Nothing found says so and points to the index.
  h.ShowSearch("нетакогословавсправке");
  QVERIFY(WaitUntil([&] { return Text(h.View()).contains("Ни на одной странице"); }));
}

void HelpWindowTest::F1InADialogOpensItsOwnPage() {
  ProgramHome home;
  home.CopyHelp();
  StartupContext ctx;
  ctx.Start({home.Path(), false, {}});
  MainWindowOptions o;
  o.probePorts = false;
  o.startupDelayMs = 0;
  MainWindow w(ctx, o);
  w.show();
  QVERIFY(WaitUntil([&] { return w.StartupDone() && w.Viewer()->PageLoaded(); }));
  bool helpShown = false, helpTakesInput = false;
  QTimer::singleShot(0, [&] {
    QDialog* d = nullptr;
    if (!WaitUntil([&] { return (d = OpenDialog("ConditionsDialog")) != nullptr; }, 10000)) return;
    QTest::keyClick(d, Qt::Key_F1);
    HelpWindow* h = nullptr;
    helpShown =
        WaitUntil([&] { return (h = OpenHelpWindow("dialog-conditions.htm")) != nullptr; }, 10000);
    // Under the modal dialog the help window must still take the keyboard.
    if (h)
      helpTakesInput = !QApplication::activeModalWidget() ||
                       QApplication::activeModalWidget() == h ||
                       h->isAncestorOf(QApplication::activeModalWidget()) ||
                       QApplication::activeModalWidget()->isAncestorOf(h);
    if (h) h->close();
    d->reject();
  });
  w.Execute(cmd::kConditions);
  QVERIFY(helpShown);
  QVERIFY(helpTakesInput);
  // F1 on a message box opens its message's entry.
  bool entryShown = false;
  QTimer::singleShot(0, [&] {
    QMessageBox* box = nullptr;
    if (!WaitUntil(
            [&] {
              for (QMessageBox* b : OpenBoxes()) box = b;
              return box != nullptr;
            },
            10000))
      return;
    QTest::keyClick(box, Qt::Key_F1);
    HelpWindow* h = nullptr;
    entryShown =
        WaitUntil([&] { return (h = OpenHelpWindow("messages-results.htm")) != nullptr; }, 10000);
    if (h) h->close();
    Click(box, "OK");
  });
  w.AskModal("Файл базы данных /srv/PDB.sqlite не найден или отсутствует соединение!", "Информация",
             mb::kInformation);
  QVERIFY(entryShown);
  // A tool window's F1 (the window's own shortcut) opens that window's page.
  w.Execute(cmd::kExchangeMonitor);
  QWidget* monitor = w.Monitor();
  QVERIFY(WaitUntil([&] { return monitor->isVisible(); }));
  QApplication::setActiveWindow(monitor);
  QVERIFY(WaitUntil([&] { return QApplication::activeWindow() == monitor; }));
  QTest::keyClick(monitor, Qt::Key_F1);
  QVERIFY(WaitUntil([&] { return OpenHelpWindow("monitor.htm") != nullptr; }, 10000));
  OpenHelpWindow("monitor.htm")->close();
  monitor->hide();
  // The main window's own F1 opens the contents.
  QApplication::setActiveWindow(&w);
  w.Execute(cmd::kHelp);
  QVERIFY(WaitUntil([&] { return OpenHelpWindow("index.htm") != nullptr; }, 10000));
}

ZR3_WINDOW_SUITE(HelpWindowTest);

}  // namespace zr3::test

#include "HelpWindowTest.moc"
