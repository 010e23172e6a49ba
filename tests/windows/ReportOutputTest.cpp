// The print path of the report viewer: a page printed to a PDF file at 300
// dpi breaks where the stored page says so, and its text layer holds the
// verdict.
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "WindowTestSupport.h"
#include "app/FileHelpers.h"
#include "support/LoopbackListener.h"
#include "windows/ReportViewer.h"

namespace zr3::test {

namespace {
QString Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}
int PdfPages(const QString& pdf) {
  const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(Run("pdfinfo", {pdf}));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}
std::string Fixture(const std::string& name) {
  return ReadFileBytes(std::filesystem::path(ZR3_SOURCE_DIR) / "tests" / "fixtures" / "windows" /
                       name);
}
}  // namespace

class ReportOutputTest : public QObject {
  Q_OBJECT
 private slots:
  void PrintedPdfKeepsThePageBreaksAndTheVerdict();
  void NothingPrintsFromABlankPage();
  void HostilePageReachesNothingOutsideItsFolder();
};

void ReportOutputTest::PrintedPdfKeepsThePageBreaksAndTheVerdict() {
  TempDir dir;
  ReportViewer v;
  v.resize(800, 600);
  v.show();
  // Three sheets separated by the stored pages' break.
  v.ShowReport(dir / "Report.htm", Fixture("three-sheets.htm"));
  QVERIFY(WaitUntil([&] { return v.PageLoaded() && v.ShowsReport(); }));
  const QString pdf = QString::fromStdString((dir / "report.pdf").string());
  QVERIFY(v.PrintToPdfFile(pdf));
  QCOMPARE(PdfPages(pdf), 3);
  const QString text = Run("pdftotext", {"-enc", "UTF-8", pdf, "-"});
  QVERIFY2(text.contains("НЕ ГОДЕН"), qPrintable(text));
  QVERIFY(text.contains("Протокол поверки"));
  QCOMPARE(v.Printer().resolution(), 300);
  // The file was written in Windows-1251, as every page of the program.
  const std::string bytes = ReadFileBytes(dir / "Report.htm");
  QVERIFY(bytes.find("\xCD\xC5 \xC3\xCE\xC4\xC5\xCD") != std::string::npos);
}

void ReportOutputTest::NothingPrintsFromABlankPage() {
  TempDir dir;
  ReportViewer v;
  v.show();
  v.ShowBlank();
  QVERIFY(WaitUntil([&] { return v.PageLoaded(); }));
  QVERIFY(!v.ShowsReport());
  QVERIFY(!v.PrintToPdfFile(QString::fromStdString((dir / "x.pdf").string())));
  QVERIFY(!std::filesystem::exists(dir / "x.pdf"));
}

// A page in the work folder that tries remote addresses, other local files
// and a script of its own: the viewer shows only the page itself.
void ReportOutputTest::HostilePageReachesNothingOutsideItsFolder() {
  TempDir dir;
  std::filesystem::create_directories(dir / "work");
  WriteFileBytes(dir / "outside.txt", "SECRET-OUTSIDE\n");
  LoopbackListener listener;
  ReportViewer v;
  v.resize(800, 600);
  v.show();
  v.ShowReport(dir / "work/Report.htm",
               HostilePage(listener.Base(), (dir / "outside.txt").string()));
  QVERIFY(WaitUntil([&] { return v.PageLoaded() && v.ShowsReport(); }));
  const QString pdf = QString::fromStdString((dir / "report.pdf").string());
  QVERIFY(v.PrintToPdfFile(pdf));
  const QString text = Run("pdftotext", {"-enc", "UTF-8", pdf, "-"});
  QVERIFY2(text.contains("VISIBLE-TEXT"), qPrintable(text));
  for (const char* leaked : {"root:", "SECRET-OUTSIDE", "SCRIPT-RAN"})
    QVERIFY2(!text.contains(leaked), qPrintable(leaked + QString("\n") + text));
  const std::vector<std::string> requests = listener.Requests();
  QVERIFY2(requests.empty(), requests.empty() ? "" : requests.front().c_str());
}

ZR3_WINDOW_SUITE(ReportOutputTest);

}  // namespace zr3::test

#include "ReportOutputTest.moc"
