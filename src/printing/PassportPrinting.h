#pragma once
// Passports on a printer: one page per device in a document named
// "ЗР3 паспорт". The window chooses the printer (print dialog) and calls
// PrintPassports; without a printer the passports are only drawn for their
// bitmap files.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/UserInterface.h"
#include "printing/PassportDrawing.h"

class QPrinter;

namespace zr3 {

inline constexpr const char* kPassportDocumentName = "ЗР3 паспорт";

// Called with a device's place in the list before it is drawn; false: it
// and the devices after it are not drawn (the document ends with the pages
// drawn so far).
using NextPassport = std::function<bool(size_t device)>;

// Bitmap files written on the way (jobs with saveBitmap set). *printed
// (when given) is false when the document could not be started or ended.
// The printer may be used on a thread other than the one that chose it, so
// long as nothing else uses it meanwhile (QPainter on a QPrinter is allowed
// off the GUI thread).
std::vector<std::filesystem::path> PrintPassports(QPrinter& printer,
                                                  const std::vector<ResultsRecord>& records,
                                                  const std::vector<PassportJob>& jobs,
                                                  const PassportOptions& options,
                                                  IUserInterface& reporter, bool* printed = nullptr,
                                                  const NextPassport& next = {});

// The same drawing without a printer: every passport whose job asks for it
// is saved as a bitmap.
std::vector<std::filesystem::path> SavePassportBitmaps(const std::vector<ResultsRecord>& records,
                                                       const std::vector<PassportJob>& jobs,
                                                       const PassportOptions& options,
                                                       const NextPassport& next = {});

}  // namespace zr3
