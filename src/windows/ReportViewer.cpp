#include "windows/ReportViewer.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "app/CHeatMeterVestoraApp.h"
#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "windows/LocalPageGuard.h"

namespace zr3 {

namespace {

QString ToQ(const std::string& s) { return QString::fromStdString(s); }

const char* kBlank = "about:blank";

}  // namespace

const char* ReportViewer::PageBreakStyle() {
  // The `i` makes the match ignore case, so a style written as PAGE-BREAK-BEFORE is found too.
  // Making the BR a block is what lets the break take effect, since page breaks apply to
  // block-level boxes.
  return "br[style*=\"page-break-before\" i]{display:block;content:\"\"}";
}

ReportViewer::ReportViewer(QWidget* parent) : QWebEngineView(parent) {
  setObjectName("1000");
  setAccessibleName(QStringLiteral("Отчет"));
  // A shown page runs no script of its own and reaches nothing but its own
  // folder; the page-break style comes from a world of ours, which runs
  // with the page's scripts off.
  guard_ = new LocalPageGuard(this);
  page()->setUrlRequestInterceptor(guard_);
  LocalPageGuard::Secure(page()->settings());
  QWebEngineScript style;
  style.setName("zr3-page-breaks");
  style.setInjectionPoint(QWebEngineScript::DocumentReady);
  style.setWorldId(QWebEngineScript::ApplicationWorld);
  style.setRunsOnSubFrames(true);
  style.setSourceCode(QString("(function(){var s=document.createElement('style');"
                              "s.textContent='%1';"
                              "(document.head||document.documentElement).appendChild(s);})();")
                          .arg(QString(PageBreakStyle()).replace("'", "\\'")));
  page()->scripts().insert(style);
  connect(this, &QWebEngineView::loadStarted, this, [this] {
    loaded_ = false;
    emit ReportStateChanged();
  });
  connect(this, &QWebEngineView::urlChanged, this, [this] { emit ReportStateChanged(); });
  connect(this, &QWebEngineView::loadFinished, this, [this](bool) {
    loaded_ = true;
    emit ReportStateChanged();
    if (!firstLoaded_) {
      firstLoaded_ = true;
      emit FirstPageLoaded();
    }
  });
}

ReportViewer::~ReportViewer() = default;

QPrinter& ReportViewer::Printer() {
  // Created at first use and then kept, so that page setup and print dialog choices last as long
  // as the viewer.
  if (!printer_) {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setResolution(kPrintDpi);
    printer_->setPageSize(QPageSize(QPageSize::A4));
  }
  return *printer_;
}

void ReportViewer::ShowBlank() {
  guard_->AllowFolderOf({});
  loaded_ = false;
  setUrl(QUrl(kBlank));
}

void ReportViewer::ShowReport(const std::filesystem::path& path, const std::string& text) {
  gWriteTxtFile(path, text);
  ShowWrittenReport(path, text);
}

void ReportViewer::ShowWrittenReport(const std::filesystem::path& path, const std::string& text) {
  text_ = text;
  Navigate(path);
}

void ReportViewer::ShowReportFile(const std::filesystem::path& path) {
  std::string text, error;
  if (gReadTxtFile(path, text, error)) text_ = text;
  Navigate(path);
}

void ReportViewer::Navigate(const std::filesystem::path& path) {
  // Navigating to the same file again must reload it: it was rewritten.
  const QUrl target = QUrl::fromLocalFile(QString::fromStdString(path.string()));
  guard_->AllowFolderOf(target.toLocalFile());
  loaded_ = false;
  if (url() == target)
    reload();
  else
    setUrl(target);
}

bool ReportViewer::ShowsReport() const {
  const QString u = url().toString();
  return !u.isEmpty() && u != kBlank;
}

void ReportViewer::PrintTo(QPrinter* printer, std::function<void(bool)> done) {
  // A refused job calls `done` before this method returns, so a caller that waits in an event loop
  // must check for that first.
  if (printing_ || !ShowsReport()) {
    if (done) done(false);
    return;
  }
  printing_ = true;
  // The slot must disconnect itself after one call, but its connection exists only once connect()
  // has returned. The shared holder is captured empty and filled by the assignment; a slot left
  // connected would fire again for the next job.
  auto conn = std::make_shared<QMetaObject::Connection>();
  if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
    // To a PDF file the engine writes the document itself, with its text
    // layer; to paper it rasterises at the printer's resolution.
    *conn = connect(this, &QWebEngineView::pdfPrintingFinished, this,
                    [this, conn, done](const QString&, bool ok) {
                      disconnect(*conn);
                      printing_ = false;
                      if (done) done(ok);
                    });
    printToPdf(printer->outputFileName(), printer->pageLayout());
    return;
  }
  *conn = connect(this, &QWebEngineView::printFinished, this, [this, conn, done](bool ok) {
    disconnect(*conn);
    printing_ = false;
    if (done) done(ok);
  });
  // Printing goes on after this call returns, so `printer` must live until `done` has run.
  print(printer);
}

bool ReportViewer::PrintToPdfFile(const QString& path) {
  // A separate printer with the shared one's page layout, so the PDF format and file name do not
  // stick to the printer used by the commands.
  QPrinter pdf(QPrinter::HighResolution);
  pdf.setResolution(kPrintDpi);
  pdf.setPageLayout(Printer().pageLayout());
  pdf.setOutputFormat(QPrinter::PdfFormat);
  pdf.setOutputFileName(path);
  QEventLoop loop;
  bool result = false;
  bool finished = false;
  PrintTo(&pdf, [&](bool ok) {
    result = ok;
    finished = true;
    loop.quit();
  });
  // The callback refers to locals, so this method may not return before it has run. If the job was
  // refused, quit() came before the loop started and exec() would wait forever, hence the check.
  if (!finished) loop.exec();
  return result;
}

void ReportViewer::Print() {
  if (!ShowsReport()) return;
  QPrintDialog dialog(&Printer(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  PrintTo(&Printer(), {});
}

void ReportViewer::PrintPreview() {
  if (!ShowsReport()) return;
  QPrintPreviewDialog preview(&Printer(), this);
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
    // The preview paints synchronously; the engine prints asynchronously.
    QEventLoop loop;
    bool finished = false;
    PrintTo(p, [&](bool) {
      finished = true;
      loop.quit();
    });
    // The same check as in PrintToPdfFile: a refused job has already called back, and the loop
    // would never end.
    if (!finished) loop.exec();
  });
  preview.exec();
}

void ReportViewer::PageSetup() {
  if (!ShowsReport()) return;
  QPageSetupDialog dialog(&Printer(), this);
  dialog.exec();
}

void ReportViewer::Save() {
  if (!ShowsReport()) return;
  std::string folder;
  if (url().isLocalFile())
    folder = std::filesystem::path(url().toLocalFile().toStdString()).parent_path().string();
  else
    folder = url().toString().toStdString();
  SaveReportAs(text_, folder, "");
}

int ReportViewer::SaveReportAs(const std::string& text, const std::string& initialFolder,
                               const std::string& fileName) {
  std::string folder = initialFolder;
  // The caller's folder comes first, then the remembered one, then the program's folder.
  if (folder.empty()) folder = ReadSetting(settings::kSaveReportPath);
  if (folder.empty()) folder = TheApp().ProgramDir().string();
  QFileDialog dialog(this, QStringLiteral("Сохранить..."));
  dialog.setObjectName("SaveReportDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("Отчеты (*.htm)"));
  dialog.setDirectory(ToQ(folder));
  dialog.selectFile(ToQ(fileName.substr(0, 260)));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 0;
  const std::string chosen = EnsureExtension(dialog.selectedFiles().first().toStdString(), ".htm");
  gWriteTxtFile(chosen, text);
  // Qt returns paths with forward slashes on each platform. For "D:/out/r.htm" the last slash is
  // at 6 and "D:/out" is stored. A call with an empty `initialFolder` starts from the remembered
  // folder but leaves it unchanged.
  const size_t slash = chosen.find_last_of('/');
  if (!initialFolder.empty() && slash != std::string::npos)
    WriteSetting(settings::kSaveReportPath, chosen.substr(0, slash));
  return 1;
}

}  // namespace zr3
