#pragma once
// One passport drawn: the blank of the record's maker with the barcode,
// the text items and the pictures, stretched onto a target rectangle and,
// when the job asks for it, saved as an 8-bit Windows bitmap.
#include <filesystem>
#include <string>

#include <QImage>
#include <QRect>

#include "printing/PassportJob.h"
#include "printing/PassportLayout.h"

class QPainter;

namespace zr3 {

// The drawn blank (Grayscale8, 3110 x 2197, 96 dpi). A blank that cannot be
// had leaves a white page.
QImage RenderPassport(const ResultsRecord& record, const PassportOptions& options);

// Renders, stretches the whole blank onto target (in the painter's
// coordinates) and saves the bitmap when job.saveBitmap is set. Returns the
// bitmap file written, or an empty path.
std::filesystem::path DrawPassport(QPainter& painter, const QRect& target,
                                   const ResultsRecord& record, const PassportJob& job,
                                   const PassportOptions& options);

}  // namespace zr3
