#pragma once
// Passports on a printer: one page per device in a document named
// "ЗР3 паспорт". The window chooses the printer (print dialog) and calls
// PrintPassports; without a printer the passports are only drawn for their
// bitmap files.
#include <filesystem>
#include <vector>

#include "printing/PassportDrawing.h"
#include "app/UserInterface.h"

class QPrinter;

namespace zr3 {

inline constexpr const char* kPassportDocumentName = "ЗР3 паспорт";

// Bitmap files written on the way (jobs with saveBitmap set). *printed
// (when given) is false when the document could not be started or ended.
std::vector<std::filesystem::path> PrintPassports(QPrinter& printer,
                                                  const std::vector<ResultsRecord>& records,
                                                  const std::vector<PassportJob>& jobs,
                                                  const PassportOptions& options,
                                                  IUserInterface& reporter,
                                                  bool* printed = nullptr);

// The same drawing without a printer: every passport whose job asks for it
// is saved as a bitmap.
std::vector<std::filesystem::path> SavePassportBitmaps(const std::vector<ResultsRecord>& records,
                                                       const std::vector<PassportJob>& jobs,
                                                       const PassportOptions& options);

}  // namespace zr3
