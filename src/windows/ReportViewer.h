#pragma once
// The browser that shows the current report (control 1000): "about:blank"
// until the first report, then the report file; print (300 dpi), print
// preview, page setup and save of the shown page. Stored pages break with
// <BR style="page-break-before: always;">, which the engine honours only
// with an injected style, on screen, on paper and in PDF alike.
#include <QWebEngineView>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QPrinter;

namespace zr3 {

class LocalPageGuard;

class ReportViewer : public QWebEngineView {
  Q_OBJECT
 public:
  static constexpr int kPrintDpi = 300;
  static const char* PageBreakStyle();

  explicit ReportViewer(QWidget* parent = nullptr);
  ~ReportViewer() override;

  void ShowBlank();
  // Writes the page to `path` (Windows-1251; a failure has been reported and
  // the page is still navigated to), keeps it as the current report text and
  // shows the file.
  void ShowReport(const std::filesystem::path& path, const std::string& text);
  // A page another part has just written to `path` (with its own failure
  // report): kept as the current report text, the file shown.
  void ShowWrittenReport(const std::filesystem::path& path, const std::string& text);
  // A report another part wrote to `path`: the file's text becomes the
  // current report text, then the file is shown.
  void ShowReportFile(const std::filesystem::path& path);
  // The browser shows something other than "about:blank".
  bool ShowsReport() const;
  const std::string& CurrentReportText() const { return text_; }
  bool PageLoaded() const { return loaded_; }

  // The file-menu commands (nothing when only "about:blank" is shown).
  void Print();
  void PrintPreview();
  void PageSetup();
  void Save();
  // "Сохранить..." of a text: 1 when saved, 0 when cancelled.
  int SaveReportAs(const std::string& text, const std::string& initialFolder,
                   const std::string& fileName);

  // The print path: the shown page onto `printer` (a PDF printer with a
  // file name gets the engine's own PDF, with its text); `done` gets the
  // outcome.
  void PrintTo(QPrinter* printer, std::function<void(bool)> done);
  // The shown page as a PDF file through the print path; waits for it.
  bool PrintToPdfFile(const QString& path);
  // The printer the commands use (300 dpi; page setup changes it).
  QPrinter& Printer();

 signals:
  // The shown page changed or finished loading.
  void ReportStateChanged();
  void FirstPageLoaded();

 private:
  void Navigate(const std::filesystem::path& path);

  LocalPageGuard* guard_ = nullptr;
  std::unique_ptr<QPrinter> printer_;
  std::string text_;
  bool loaded_ = false;
  bool firstLoaded_ = false;
  bool printing_ = false;
};

}  // namespace zr3
