#include "windows/HelpPages.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "app/Cp1251.h"
#include "app/FileHelpers.h"

namespace zr3 {

std::filesystem::path HelpPages::Locate(const std::filesystem::path& programDir,
                                        const std::filesystem::path& executableDir) {
  for (const auto& dir : {programDir, executableDir}) {
    // An empty folder would give a relative path, looked up in the current directory.
    if (dir.empty()) continue;
    const auto index = dir / "Service" / "help" / "index.htm";
    if (FileExists(index)) return index;
  }
  return {};
}

const std::vector<HelpPages::WindowPage>& HelpPages::WindowPages() {
  static const std::vector<WindowPage> pages = {
      {"CHeatMeterVestoraDlg", "window.htm"},
      {"SettingsDialog", "dialog-settings.htm"},
      {"StandPortDialog", "dialog-standport.htm"},
      {"ConditionsDialog", "dialog-conditions.htm"},
      {"VerifierListDialog", "dialog-verifiers.htm"},
      {"MetrologistDialog", "dialog-verifiers.htm#metrologist"},
      {"ArchiveSearchDialog", "dialog-archive.htm"},
      {"ProtocolListDialog", "dialog-protocols.htm"},
      {"ReportDataWindow", "dialog-reportdata.htm"},
      {"PassportListDialog", "passports.htm"},
      {"PassportPrintDialog", "passports.htm#print"},
      {"PassportProgressDialog", "passports.htm#progress"},
      {"AcceptanceControlWindow", "otk.htm"},
      {"SerialInputDialog", "otk.htm#serial"},
      {"InputDialog", "dialog-verifiers.htm#input"},
      {"ImportWindow", "import.htm"},
      {"ImportFileDialog", "import.htm"},
      {"IoMonitor", "monitor.htm"},
      {"OutOfRange", "outofrange.htm"},
      {"SaveReportDialog", "reports.htm#save"},
      {"QuestionBox", "messages.htm"},
      {"AboutBox", "window.htm#menu"},
      {"ArshinParametersDialog", "passports.htm#parameters"},
  };
  return pages;
}

std::string HelpPages::PageFor(const std::string& windowName) {
  for (const auto& p : WindowPages())
    if (windowName == p.window) return p.page;
  return {};
}

namespace {
QString PageText(const std::filesystem::path& file, QString* title) {
  std::ifstream f(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << f.rdbuf();
  QString html = QString::fromStdString(cp1251::ToUtf8(bytes.str()));
  static const QRegularExpression titleRe(QStringLiteral("<title>(.*?)</title>"),
                                          QRegularExpression::DotMatchesEverythingOption);
  const auto m = titleRe.match(html);
  *title =
      m.hasMatch() ? m.captured(1).trimmed() : QString::fromStdString(file.filename().string());
  static const QRegularExpression head(QStringLiteral("<head>.*?</head>"),
                                       QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
  html.remove(head);
  html.replace(tags, QStringLiteral(" "));
  html.replace(QStringLiteral("&laquo;"), QStringLiteral("«"))
      .replace(QStringLiteral("&raquo;"), QStringLiteral("»"))
      .replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
      .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
      .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
      .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
      .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  return html.toLower().replace(QChar(0x0451), QChar(0x0435));  // ё as е
}
}  // namespace

std::vector<HelpPages::Hit> HelpPages::Search(const std::filesystem::path& folder,
                                              const std::string& query) {
  const QStringList words =
      QString::fromStdString(query)
          .toLower()
          .replace(QChar(0x0451), QChar(0x0435))
          .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  std::vector<Hit> hits;
  if (words.isEmpty()) return hits;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() != ".htm") continue;
    QString title;
    const QString text = PageText(entry.path(), &title);
    int count = 0;
    bool all = true;
    for (const QString& w : words) {
      const int n = static_cast<int>(text.count(w));
      if (n == 0) all = false;
      count += n;
    }
    if (all) hits.push_back({entry.path().filename().string(), title.toStdString(), count});
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return a.count != b.count ? a.count > b.count : a.file < b.file;
  });
  return hits;
}

HelpPages::MessageEntry HelpPages::FindMessage(const std::filesystem::path& folder,
                                               const std::string& shown) {
  static const QRegularExpression entryRe(QStringLiteral("<dt[^>]*class=\"msg\"[^>]*>(.*?)</dt>"),
                                          QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression var(QStringLiteral("<var>.*?</var>"),
                                      QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
  auto plain = [](QString t) {
    t.replace(QChar(0x00AB), QChar('"')).replace(QChar(0x00BB), QChar('"'));
    t.replace(QStringLiteral("&laquo;"), QStringLiteral("\""))
        .replace(QStringLiteral("&raquo;"), QStringLiteral("\""));
    t.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    t.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    return t.simplified();
  };
  const QString text = plain(QString::fromStdString(shown));
  MessageEntry best;
  qsizetype bestLength = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("messages", 0) != 0 || entry.path().extension() != ".htm") continue;
    std::ifstream f(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << f.rdbuf();
    const QString html = QString::fromStdString(cp1251::ToUtf8(bytes.str()));
    for (auto it = entryRe.globalMatch(html); it.hasNext();) {
      QString e = it.next().captured(1);
      e.replace(var, QStringLiteral("\x01"));
      e.remove(tags);
      // Every constant piece of the entry, in order, in the shown text.
      const QStringList pieces = plain(e).split(QChar(1), Qt::SkipEmptyParts);
      qsizetype at = 0, length = 0;
      bool all = !pieces.isEmpty();
      for (const QString& piece : pieces) {
        const QString p = piece.trimmed();
        if (p.isEmpty()) continue;
        const qsizetype found = text.indexOf(p, at);
        if (found < 0) {
          all = false;
          break;
        }
        at = found + p.size();
        length += p.size();
      }
      if (all && length > bestLength) {
        bestLength = length;
        best.file = name;
        best.words = pieces.front().trimmed().left(60).toStdString();
      }
    }
  }
  return best;
}

HelpPages::Action HelpPages::OnHelpCommand(bool viewerOpen, std::string* error) const {
  if (!Found() || viewerOpen) return Action::kNothing;
  std::ifstream f(index_, std::ios::binary);
  if (!f) {
    if (error) *error = SystemErrorText(errno ? errno : ENOENT);
    return Action::kReportError;
  }
  return Action::kOpen;
}

}  // namespace zr3
