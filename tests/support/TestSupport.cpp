/*
 * Gives each test a scratch folder of its own and reads and writes whole files as raw bytes, with
 * no newline translation.
 */
#include "support/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zr3::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zr3test-XXXXXX").string();
  // mkdtemp replaces the X's inside tmpl itself, so path_ can be taken only after the call
  // succeeds.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zr3::test
