#include "printing/PassportPrinting.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>

#include "printing/BitmapFile.h"

namespace zr3 {

std::vector<std::filesystem::path> PrintPassports(QPrinter& printer,
                                                  const std::vector<ResultsRecord>& records,
                                                  const std::vector<PassportJob>& jobs,
                                                  const PassportOptions& options,
                                                  IUserInterface& reporter, bool* printed,
                                                  const NextPassport& next) {
  if (printed) *printed = true;
  printer.setDocName(QString::fromUtf8(kPassportDocumentName));
  printer.setFullPage(false);
  QPainter painter;
  if (!painter.begin(&printer)) {
    reporter.Ask(Question{
        "Не удалось начать печать: принтер не установлен или недоступен. Установите принтер "
        "или выберите в окне печати «Печать в файл» (PDF); файлы паспортов сохраняются и без "
        "печати.",
        kCaptionInformation,
        mb::kExclamation,
        {}});
    if (printed) *printed = false;
    // Printing goes on without a page: the bitmap files are still made.
    return SavePassportBitmaps(records, jobs, options, next);
  }
  std::vector<std::filesystem::path> saved;
  // The printable area in device pixels, origin at its corner.
  const QRect area(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
  for (size_t i = 0; i < records.size(); ++i) {
    if (next && !next(i)) break;
    if (i > 0) printer.newPage();
    painter.fillRect(area, Qt::white);
    const PassportJob job = i < jobs.size() ? jobs[i] : PassportJob{};
    const auto bitmap =
        DrawPassport(painter, area.adjusted(5, 5, -5, -5), records[i], job, options);
    if (!bitmap.empty()) saved.push_back(bitmap);
  }
  if (!painter.end()) {
    reporter.Ask(
        Question{"Печать не завершена: принтер сообщил об ошибке. Проверьте принтер и "
                 "повторите печать.",
                 kCaptionInformation,
                 mb::kExclamation,
                 {}});
    if (printed) *printed = false;
  }
  return saved;
}

std::vector<std::filesystem::path> SavePassportBitmaps(const std::vector<ResultsRecord>& records,
                                                       const std::vector<PassportJob>& jobs,
                                                       const PassportOptions& options,
                                                       const NextPassport& next) {
  std::vector<std::filesystem::path> saved;
  for (size_t i = 0; i < records.size() && i < jobs.size(); ++i) {
    if (next && !next(i)) break;
    if (!jobs[i].saveBitmap) continue;
    if (WriteBitmapFile8(jobs[i].BitmapPath(), RenderPassport(records[i], options)))
      saved.push_back(jobs[i].BitmapPath());
  }
  return saved;
}

}  // namespace zr3
