#pragma once
// PDF files of protocol pages and passport bitmaps, made by the converter
// programs "Service/PDF/HTMLtoPDFConverter" and "Service/PDF/IMAGEtoPDFConverter".
// The converters work on copies in a private folder of their own inside the
// temporary folder, so paths with any characters reach them as plain names
// and a page can reach no file beside it but its own copy.
//
// A conversion counts only when the converter ended by itself within its
// time limit with status 0, left nothing of it running, and the file it
// wrote is a complete PDF (IsCompletePdf); the destination is then replaced
// as a whole. Anything else leaves the destination as it was.
//
//   PdfConversion pdf = PdfConversion::FindConverters(programDir);
//   if (const PdfResult r = pdf.ConvertToPdf(PdfSource::kHtml, htm, out); !r)
//     report(r.message);
//   for (const PdfResult& r : pdf.ConvertBatch(PdfSource::kBitmap, jobs)) ...
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zr3 {

inline constexpr const char* kHtmlToPdfProgram = "Service/PDF/HTMLtoPDFConverter";
inline constexpr const char* kImageToPdfProgram = "Service/PDF/IMAGEtoPDFConverter";

// Time a converter has for one file (settings "HtmlToPdfLimit" and
// "ImageToPdfLimit" in seconds).
inline constexpr uint32_t kHtmlToPdfLimitMs = 120000;
inline constexpr uint32_t kImageToPdfLimitMs = 60000;

enum class PdfSource { kHtml = 0, kBitmap = 1 };

struct PdfResult {
  bool ok = false;
  std::string message;  // why the PDF was not written (empty when it was)
  explicit operator bool() const { return ok; }
};

struct PdfJob {
  std::filesystem::path source;
  std::filesystem::path destination;
};

// The bytes are a whole PDF file: the header, a cross-reference start that
// lies inside the file, the end-of-file marker at the end, and a page tree
// that counts at least one page. `pages` gets that count.
bool IsCompletePdf(std::string_view bytes, int* pages = nullptr);
bool IsCompletePdfFile(const std::filesystem::path& file, int* pages = nullptr);

class PdfConversion {
 public:
  // Start-up: each converter is looked up in the program directory, then
  // beside the running executable; one not found stays empty and its kind
  // of conversion fails with a message. The limits come from the settings.
  static PdfConversion FindConverters(const std::filesystem::path& programDir);

  PdfConversion() = default;
  PdfConversion(std::filesystem::path htmlConverter, std::filesystem::path imageConverter,
                std::filesystem::path tempFolder = {});

  const std::filesystem::path& HtmlConverter() const { return html_; }
  const std::filesystem::path& ImageConverter() const { return image_; }

  void SetLimits(uint32_t htmlMs, uint32_t imageMs);
  uint32_t LimitMs(PdfSource kind) const {
    return kind == PdfSource::kHtml ? htmlLimit_ : imageLimit_;
  }

  // One file: the converter is started with the two paths.
  PdfResult ConvertToPdf(PdfSource kind, const std::filesystem::path& source,
                         const std::filesystem::path& destination);
  // Many files with one converter process (its batch form: the time limit
  // counts per file); a result per job, in order. A file that fails does not
  // stop the others; should the converter itself end abnormally, the files
  // it had not finished are converted one by one.
  std::vector<PdfResult> ConvertBatch(PdfSource kind, const std::vector<PdfJob>& jobs);

  // "<temp>/<base>[(i)].<ext>" that no file holds yet (i from 1 to 999), or
  // empty when all 1000 candidates exist.
  std::filesystem::path UniqueTempName(const std::string& base, const std::string& extension) const;

 private:
  std::string NextBaseName();
  std::filesystem::path MakeWorkFolder() const;
  PdfResult RunOne(PdfSource kind, const std::filesystem::path& input,
                   const std::filesystem::path& output, const std::filesystem::path& destination);

  std::filesystem::path html_, image_, temp_;
  uint32_t htmlLimit_ = kHtmlToPdfLimitMs;
  uint32_t imageLimit_ = kImageToPdfLimitMs;
  uint32_t instance_ = 0;
  int counter_ = 0;
};

}  // namespace zr3
