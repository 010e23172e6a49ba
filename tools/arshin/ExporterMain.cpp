// ARSHINFormatExporter INPUT OUTPUT
// Turns the station's "input.txt" (Windows-1251, one verification per line)
// into the registry's verification import XML (UTF-8). Exit code 0 only when
// the whole file was written; a value the schema would refuse ends the run
// with code 1, a message naming the line, the serial and the key, and no
// output file.
#include <string_view>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "arshin/ArshinInput.h"
#include "arshin/ArshinXml.h"

namespace fs = std::filesystem;

namespace {

bool WriteWhole(const fs::path& out, const std::string& xml, std::string& error) {
  // Written beside the target and renamed into place: a reader never sees a
  // half-written file, and a failed run leaves none.
  const fs::path part = out.string() + ".part";
  FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) {
    error = zr3::SystemErrorText(errno);
    return false;
  }
  const bool written = std::fwrite(xml.data(), 1, xml.size(), f) == xml.size();
  const int savedErrno = errno;
  const bool closed = std::fclose(f) == 0;
  std::error_code ec;
  if (!written || !closed) {
    error = zr3::SystemErrorText(written ? errno : savedErrno);
    fs::remove(part, ec);
    return false;
  }
  fs::rename(part, out, ec);
  if (ec) {
    error = zr3::SystemErrorText(ec.value());
    fs::remove(part, ec);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("%s %s\n", "ARSHINFormatExporter", ZR3_VERSION);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: ARSHINFormatExporter INPUT OUTPUT\n");
    return 2;
  }
  const fs::path input = argv[1];
  const fs::path output = argv[2];
  std::string bytes, error;
  if (!zr3::gReadTxtFileBytes(input, bytes, error)) {
    std::fprintf(stderr, "ARSHINFormatExporter: %s\n", error.c_str());
    return 1;
  }
  const auto records = zr3::arshin::ReadInput(zr3::cp1251::ToUtf8(bytes));
  std::string xml;
  zr3::arshin::RefusedValue refused;
  if (!zr3::arshin::BuildApplicationXml(records, xml, refused)) {
    std::fprintf(stderr, "ARSHINFormatExporter: %s: %s\n", input.string().c_str(),
                 refused.Text().c_str());
    return 1;
  }
  if (!WriteWhole(output, xml, error)) {
    std::fprintf(stderr, "ARSHINFormatExporter: %s: %s\n", output.string().c_str(),
                 error.c_str());
    return 1;
  }
  return 0;
}
