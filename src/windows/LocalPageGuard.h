#pragma once
// What a stored page may reach in the browser engine: the report window and
// the HTML converter show only pages of this program, which need no script
// and nothing outside their own folder. The guard refuses every request but
// files in the shown document's folder (and below it), "about:" and "data:";
// no remote address is ever fetched. `Secure` turns off scripts, plugins and
// every remote or cross-file access in the engine's own settings as well.
// Used by both the window and the converter program, so it needs nothing
// but the engine.
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineSettings;
class QUrl;

namespace zr3 {

class LocalPageGuard final : public QWebEngineUrlRequestInterceptor {
 public:
  explicit LocalPageGuard(QObject* parent = nullptr);

  // The document about to be shown: its folder is what its requests may
  // reach from now on (empty: nothing but "about:" and "data:").
  void AllowFolderOf(const QString& localFile);
  bool Allows(const QUrl& url) const;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  static void Secure(QWebEngineSettings* settings);
  // The engine's command-line switches that keep it off the network, for a
  // process that shows only local pages (given after "--webEngineArgs").
  static QStringList OfflineSwitches();

 private:
  mutable QMutex mutex_;
  QString folder_;  // canonical, ending in '/'
};

}  // namespace zr3
