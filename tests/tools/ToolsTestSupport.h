#pragma once
// Paths of the built converter and exporter programs and of the schema the
// exporter's output is checked against.
#include <filesystem>
#include <string>

namespace zr3::test {

inline std::filesystem::path BuiltProgram(const std::string& relative) {
  return std::filesystem::path(ZR3_BINARY_DIR) / relative;
}
inline const char* kHtmlConverter = "Service/PDF/HTMLtoPDFConverter";
inline const char* kImageConverter = "Service/PDF/IMAGEtoPDFConverter";
inline const char* kExporter = "ARSHIN/ARSHINFormatExporter";

inline std::string ArshinSchema() {
  return (std::filesystem::path(ZR3_SOURCE_DIR) / "tests/fixtures/arshin/verification-import.xsd")
      .string();
}

}  // namespace zr3::test
