// IMAGEtoPDFConverter INPUT.bmp OUTPUT.pdf
// One A4 page holding the image, scaled to fit and centred, in the page's
// orientation of the image. The image is embedded at its full resolution
// with lossless compression (never JPEG), so the PDF carries every pixel of
// the passport bitmap. Exit code 0 only when the PDF was written.
#include <string_view>
#include <cstdio>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("%s %s\n", "IMAGEtoPDFConverter", ZR3_VERSION);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: IMAGEtoPDFConverter INPUT OUTPUT.pdf\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
      qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  const QString input = QString::fromLocal8Bit(argv[1]);
  const QString output = QString::fromLocal8Bit(argv[2]);

  QImageReader reader(input);
  reader.setAutoTransform(false);
  const QImage image = reader.read();
  if (image.isNull()) {
    std::fprintf(stderr, "IMAGEtoPDFConverter: %s: %s\n", argv[1],
                 reader.errorString().toLocal8Bit().constData());
    return 1;
  }

  // Written beside the target and renamed: no half-written PDF is left.
  const QString part = output + QStringLiteral(".part");
  bool ok = false;
  {
    QPdfWriter writer(part);
    writer.setResolution(300);
    writer.setTitle(QFileInfo(input).completeBaseName());
    writer.setCreator(QStringLiteral("IMAGEtoPDFConverter"));
    const bool landscape = image.width() > image.height();
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                     landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (painter.begin(&writer)) {
      painter.setRenderHint(QPainter::LosslessImageRendering, true);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
      const QRect page = painter.viewport();
      QSize fitted = image.size().scaled(page.size(), Qt::KeepAspectRatio);
      const QRect target(page.x() + (page.width() - fitted.width()) / 2,
                         page.y() + (page.height() - fitted.height()) / 2, fitted.width(),
                         fitted.height());
      painter.drawImage(target, image);
      ok = painter.end();
    }
  }
  if (!ok || !QFileInfo(part).isFile() || QFileInfo(part).size() == 0) {
    QFile::remove(part);
    std::fprintf(stderr, "IMAGEtoPDFConverter: %s: the PDF could not be written\n", argv[2]);
    return 1;
  }
  QFile::remove(output);
  if (!QFile::rename(part, output)) {
    QFile::remove(part);
    std::fprintf(stderr, "IMAGEtoPDFConverter: %s: the PDF could not be written\n", argv[2]);
    return 1;
  }
  return 0;
}
