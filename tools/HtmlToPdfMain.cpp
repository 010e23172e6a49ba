// HTMLtoPDFConverter INPUT.htm OUTPUT.pdf
// Prints a stored report page to an A4 PDF with the browser engine, without
// a window. Pages are Windows-1251 (their meta tag says so; a page without
// one is read as Windows-1251 too). The engine does not break pages at
// <BR style="page-break-before: always;"> by itself, so a style that makes
// such a line break a block is added before printing. Exit code 0 only when
// the PDF was written.
#include <string_view>
#include <unistd.h>

#include <cstdio>

#include <QFileInfo>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>

namespace {

constexpr int kLoadAndPrintLimitMs = 120000;

const char* kPageBreakScript =
    "(function(){var s=document.createElement('style');"
    "s.textContent='br[style*=\"page-break-before\" i]{display:block;content:\"\"}';"
    "(document.head||document.documentElement).appendChild(s);return true;})()";

void PrepareEnvironment() {
  // The engine's sandbox cannot run as root.
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
      qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
    qputenv("QT_LOGGING_RULES", "qt.webenginecontext=false");
  // Nothing to show: keep the engine from asking for a GPU.
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-logging --log-level=3");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("%s %s\n", "HTMLtoPDFConverter", ZR3_VERSION);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: HTMLtoPDFConverter INPUT.htm OUTPUT.pdf\n");
    return 2;
  }
  const QString input = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  const QString output = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
  if (!QFileInfo(input).isFile()) {
    std::fprintf(stderr, "HTMLtoPDFConverter: %s: no such file\n", argv[1]);
    return 1;
  }
  PrepareEnvironment();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);

  QWebEnginePage page;
  page.settings()->setDefaultTextEncoding(QStringLiteral("windows-1251"));
  page.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                           QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);

  QObject::connect(&page, &QWebEnginePage::loadFinished, &app, [&](bool ok) {
    if (!ok) {
      std::fprintf(stderr, "HTMLtoPDFConverter: %s: the page could not be loaded\n", argv[1]);
      app.exit(1);
      return;
    }
    page.runJavaScript(QString::fromLatin1(kPageBreakScript),
                       [&](const QVariant&) { page.printToPdf(output, layout); });
  });
  QObject::connect(&page, &QWebEnginePage::pdfPrintingFinished, &app,
                   [&](const QString&, bool success) {
                     if (!success)
                       std::fprintf(stderr, "HTMLtoPDFConverter: %s: the PDF could not be written\n",
                                    argv[2]);
                     app.exit(success ? 0 : 1);
                   });
  QTimer::singleShot(kLoadAndPrintLimitMs, &app, [&] {
    std::fprintf(stderr, "HTMLtoPDFConverter: %s: no result within %d s\n", argv[1],
                 kLoadAndPrintLimitMs / 1000);
    app.exit(3);
  });
  page.load(QUrl::fromLocalFile(input));
  return app.exec();
}
