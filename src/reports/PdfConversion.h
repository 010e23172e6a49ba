#pragma once
// PDF files of protocol pages and passport bitmaps, made by the converter
// programs "Service/PDF/HTMLtoPDFConverter" and "Service/PDF/IMAGEtoPDFConverter"
// (two paths; the PDF is written when the process ends). The converters
// work on copies in the temporary folder, so paths with any characters reach
// them as plain names.
#include <cstdint>
#include <filesystem>
#include <string>

namespace zr3 {

inline constexpr const char* kHtmlToPdfProgram = "Service/PDF/HTMLtoPDFConverter";
inline constexpr const char* kImageToPdfProgram = "Service/PDF/IMAGEtoPDFConverter";

enum class PdfSource { kHtml = 0, kBitmap = 1 };

class PdfConversion {
 public:
  // Start-up: each converter is looked up in the program directory, then
  // beside the running executable; one not found stays empty and its kind
  // of conversion does nothing.
  static PdfConversion FindConverters(const std::filesystem::path& programDir);

  PdfConversion() = default;
  PdfConversion(std::filesystem::path htmlConverter, std::filesystem::path imageConverter,
                std::filesystem::path tempFolder = {});

  const std::filesystem::path& HtmlConverter() const { return html_; }
  const std::filesystem::path& ImageConverter() const { return image_; }

  // Copies the source to a fresh temporary name, runs the converter on it,
  // copies its output to the destination and removes both temporary files.
  // Failures are not reported; true when the destination was written by
  // this call.
  bool ConvertToPdf(PdfSource kind, const std::filesystem::path& source,
                    const std::filesystem::path& destination);

  // "<temp>/<base>[(i)].<ext>" that no file holds yet (i from 1 to 999), or
  // empty when all 1000 candidates exist.
  std::filesystem::path UniqueTempName(const std::string& base, const std::string& extension) const;

 private:
  std::string NextBaseName();

  std::filesystem::path html_, image_, temp_;
  uint32_t instance_ = 0;
  int counter_ = 0;
};

}  // namespace zr3
