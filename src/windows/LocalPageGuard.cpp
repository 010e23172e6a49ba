#include "windows/LocalPageGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QUrl>
#include <QWebEngineSettings>

namespace zr3 {

LocalPageGuard::LocalPageGuard(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {}

void LocalPageGuard::AllowFolderOf(const QString& localFile) {
  QString folder;
  if (!localFile.isEmpty()) {
    folder = QFileInfo(QFileInfo(localFile).absolutePath()).canonicalFilePath();
    if (!folder.isEmpty() && !folder.endsWith('/')) folder += '/';
  }
  QMutexLocker lock(&mutex_);
  folder_ = folder;
}

bool LocalPageGuard::Allows(const QUrl& url) const {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("about") || scheme == QLatin1String("data")) return true;
  if (scheme != QLatin1String("file") || !url.host().isEmpty()) return false;
  // The real place of the file: ".." and links pointing out of the folder
  // end up outside it; a file that does not exist is refused as well.
  const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
  if (path.isEmpty()) return false;
  QMutexLocker lock(&mutex_);
  return !folder_.isEmpty() && path.startsWith(folder_);
}

void LocalPageGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (!Allows(info.requestUrl())) info.block(true);
}

void LocalPageGuard::Secure(QWebEngineSettings* s) {
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
  s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
  s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
  s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
  s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
  s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
  s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
  s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
}

QStringList LocalPageGuard::OfflineSwitches() {
  // Name resolution fails for every host and nothing is fetched in the
  // background: a connection the page could still ask for goes nowhere.
  return {QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND"),
          QStringLiteral("--disable-background-networking")};
}

}  // namespace zr3
