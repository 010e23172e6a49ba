// HTMLtoPDFConverter [--limit SECONDS] INPUT.htm OUTPUT.pdf [INPUT.htm OUTPUT.pdf ...]
// Prints stored report pages to A4 PDFs with the browser engine, without a
// window; one engine serves every pair. Pages are Windows-1251 (their meta
// tag says so; a page without one is read as Windows-1251 too). The engine
// does not break pages at <BR style="page-break-before: always;"> by
// itself, so a style that makes such a line break a block is added before
// printing.
//
// A page runs no script and reaches nothing but files in its own folder:
// no remote address, no other local file (LocalPageGuard). Every page has
// the limit (default 120 s) from its load to its PDF; a page that takes
// longer fails and the next one is done. Each PDF is written beside its
// target and renamed. One line per pair on standard output: "ok N" or
// "error N: reason" (N from 1); the reason also goes to standard error.
// Exit code 0 when every PDF was written, 1 when any was not, 2 for a wrong
// command line.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include "ConverterOutput.h"
#include "app/SystemErrors.h"
#include "windows/LocalPageGuard.h"

namespace {

constexpr int kDefaultLimitSeconds = 120;

const char* kPageBreakScript =
    "(function(){var s=document.createElement('style');"
    "s.textContent='br[style*=\"page-break-before\" i]{display:block;content:\"\"}';"
    "(document.head||document.documentElement).appendChild(s);return true;})()";

void PrepareEnvironment() {
  // The engine's sandbox cannot run as root.
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
    qputenv("QT_LOGGING_RULES", "qt.webenginecontext=false");
  // Nothing to show: keep the engine from asking for a GPU.
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-logging --log-level=3");
}

// A regular file only: the engine would wait forever on a pipe.
bool IsRegularFile(const char* path, std::string& why) {
  struct stat st {};
  if (::stat(path, &st) != 0) {
    why = zr3::SystemErrorText(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = zr3::converter::kNotARegularFile;
    return false;
  }
  return true;
}

struct Pair {
  std::string input, output;
};

// Converts the pairs one after another on one page of one engine; a page
// that failed or hung is replaced by a fresh one before the next file.
class Batch {
 public:
  Batch(std::vector<Pair> pairs, int limitSeconds)
      : pairs_(std::move(pairs)),
        limitMs_(limitSeconds * 1000),
        layout_(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                QPageLayout::Millimeter) {
    profile_.setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_.setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_.setSpellCheckEnabled(false);
    LocalPageGuard::Secure(profile_.settings());
    profile_.settings()->setDefaultTextEncoding(QStringLiteral("windows-1251"));
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      Fail(gen_, "нет результата за " + std::to_string(limitMs_ / 1000) + " с");
    });
  }

  void Start() { Next(); }
  int Failed() const { return failed_; }

 private:
  using LocalPageGuard = zr3::LocalPageGuard;

  void NewPage() {
    page_.reset();
    page_ = std::make_unique<QWebEnginePage>(&profile_);
    page_->setUrlRequestInterceptor(&guard_);
    // A page serves file after file; its signals speak of the current one.
    QObject::connect(page_.get(), &QWebEnginePage::loadFinished, page_.get(),
                     [this](bool ok) { Loaded(gen_, ok); });
    QObject::connect(page_.get(), &QWebEnginePage::renderProcessTerminated, page_.get(),
                     [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
                       Fail(gen_, "процесс страницы завершился");
                     });
  }

  void Next() {
    for (;;) {
      if (index_ >= pairs_.size()) {
        page_.reset();
        QCoreApplication::exit(failed_ == 0 ? 0 : 1);
        return;
      }
      ++gen_;
      std::string why;
      if (IsRegularFile(pairs_[index_].input.c_str(), why)) break;
      Report(false, why);
    }
    if (!page_ || replace_) {
      NewPage();
      replace_ = false;
    }
    const QString input =
        QFileInfo(QString::fromLocal8Bit(pairs_[index_].input.c_str())).absoluteFilePath();
    guard_.AllowFolderOf(input);
    timer_.start(limitMs_);
    page_->load(QUrl::fromLocalFile(input));
  }

  void Loaded(unsigned gen, bool ok) {
    if (gen != gen_) return;
    if (!ok) {
      Fail(gen, "страницу не удалось загрузить");
      return;
    }
    // Scripts of the page are off; this one runs in a world of its own.
    page_->runJavaScript(QString::fromLatin1(kPageBreakScript), QWebEngineScript::ApplicationWorld,
                         [this, gen](const QVariant&) {
                           if (gen != gen_) return;
                           page_->printToPdf(
                               [this, gen](const QByteArray& pdf) { Printed(gen, pdf); }, layout_);
                         });
  }

  void Printed(unsigned gen, const QByteArray& pdf) {
    if (gen != gen_) return;
    if (pdf.isEmpty()) {
      Fail(gen, "PDF не удалось построить");
      return;
    }
    std::string why;
    const std::string_view bytes(pdf.constData(), static_cast<size_t>(pdf.size()));
    if (!zr3::converter::WriteOutput(pairs_[index_].output, bytes, why)) {
      Fail(gen, pairs_[index_].output + ": " + why);
      return;
    }
    Report(true, {});
    QTimer::singleShot(0, [this] { Next(); });
  }

  void Fail(unsigned gen, const std::string& why) {
    if (gen != gen_) return;
    replace_ = true;
    Report(false, why);
    QTimer::singleShot(0, [this] { Next(); });
  }

  void Report(bool ok, std::string why) {
    timer_.stop();
    const int n = static_cast<int>(index_) + 1;
    if (ok) {
      std::printf("ok %d\n", n);
    } else {
      ++failed_;
      std::fprintf(stderr, "HTMLtoPDFConverter: %s: %s\n", pairs_[index_].input.c_str(),
                   why.c_str());
      why = pairs_[index_].input + ": " + why;
      for (char& c : why)
        if (c == '\n' || c == '\r') c = ' ';
      std::printf("error %d: %s\n", n, why.c_str());
    }
    std::fflush(stdout);
    ++index_;
    ++gen_;
  }

  std::vector<Pair> pairs_;
  int limitMs_;
  QPageLayout layout_;
  QWebEngineProfile profile_;  // off the record: nothing kept on disk
  LocalPageGuard guard_;
  std::unique_ptr<QWebEnginePage> page_;
  QTimer timer_;
  size_t index_ = 0;
  unsigned gen_ = 0;
  bool replace_ = false;
  int failed_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("%s %s\n", "HTMLtoPDFConverter", ZR3_VERSION);
    return 0;
  }
  // A file-size limit makes a write fail instead of ending the process in
  // the middle of it: the part written is removed.
  ::signal(SIGXFSZ, SIG_IGN);
  int first = 1;
  int limit = kDefaultLimitSeconds;
  if (argc > 2 && std::strcmp(argv[1], "--limit") == 0) {
    limit = std::atoi(argv[2]);
    if (limit <= 0) limit = kDefaultLimitSeconds;
    first = 3;
  }
  const int rest = argc - first;
  if (rest < 2 || rest % 2 != 0) {
    std::fprintf(
        stderr,
        "usage: HTMLtoPDFConverter [--limit SECONDS] INPUT.htm OUTPUT.pdf [INPUT.htm OUTPUT.pdf ...]\n");
    return 2;
  }
  std::vector<Pair> pairs;
  for (int i = first; i < argc; i += 2) pairs.push_back({argv[i], argv[i + 1]});

  PrepareEnvironment();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The engine's own switches come after "--webEngineArgs".
  std::vector<QByteArray> args{QByteArray(argv[0]), QByteArray("--webEngineArgs")};
  for (const QString& s : zr3::LocalPageGuard::OfflineSwitches()) args.push_back(s.toLocal8Bit());
  std::vector<char*> qtArgv;
  for (QByteArray& a : args) qtArgv.push_back(a.data());
  qtArgv.push_back(nullptr);
  int qtArgc = static_cast<int>(args.size());
  QGuiApplication app(qtArgc, qtArgv.data());

  Batch batch(std::move(pairs), limit);
  QTimer::singleShot(0, [&batch] { batch.Start(); });
  const int rc = app.exec();
  return rc == 0 && batch.Failed() == 0 ? 0 : 1;
}
