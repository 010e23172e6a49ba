#include "reports/PdfConversion.h"

#include <unistd.h>

#include <system_error>

#include "app/ChildProcess.h"
#include "app/StringFormat.h"

namespace zr3 {

namespace fs = std::filesystem;

PdfConversion PdfConversion::FindConverters(const fs::path& programDir) {
  return PdfConversion(FindHelperProgram(programDir, kHtmlToPdfProgram),
                       FindHelperProgram(programDir, kImageToPdfProgram));
}

PdfConversion::PdfConversion(fs::path htmlConverter, fs::path imageConverter, fs::path tempFolder)
    : html_(std::move(htmlConverter)), image_(std::move(imageConverter)),
      temp_(std::move(tempFolder)), instance_(static_cast<uint32_t>(::getpid())) {
  if (temp_.empty()) {
    std::error_code ec;
    temp_ = fs::temp_directory_path(ec);
    if (ec) temp_ = "/tmp";
  }
}

std::string PdfConversion::NextBaseName() { return gFormat("%.8X_%d", instance_, counter_++); }

fs::path PdfConversion::UniqueTempName(const std::string& base, const std::string& extension) const {
  for (int i = 0; i < 1000; ++i) {
    std::string name = base;
    if (i > 0) name += gFormat("(%d)", i);
    name += "." + extension;
    const fs::path candidate = temp_ / name;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
  return {};
}

bool PdfConversion::ConvertToPdf(PdfSource kind, const fs::path& source, const fs::path& destination) {
  const fs::path& converter = kind == PdfSource::kHtml ? html_ : image_;
  if (converter.empty()) return false;
  const fs::path input = UniqueTempName(NextBaseName(), kind == PdfSource::kHtml ? "htm" : "bmp");
  const fs::path output = UniqueTempName(NextBaseName(), "pdf");
  if (input.empty() || output.empty()) return false;
  std::error_code ec;
  bool written = false;
  if (fs::copy_file(source, input, fs::copy_options::overwrite_existing, ec)) {
    // The converters have no time limit: a large protocol document takes
    // as long as it takes, and the operator waits for it.
    // What the converter says on its standard error is of no use to the
    // operator (the browser engine talks a lot); the result is the file.
    ChildOptions options;
    options.captureErrors = true;
    RunChildProcess(converter, {input.string(), output.string()}, options);
    ec.clear();
    written = fs::copy_file(output, destination, fs::copy_options::overwrite_existing, ec);
  }
  fs::remove(input, ec);
  fs::remove(output, ec);
  return written;
}

}  // namespace zr3
