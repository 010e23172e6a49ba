#pragma once
// Golden pages: stored as the Windows-1251 bytes a page is written in, and
// compared byte for byte. ZR3_UPDATE_GOLDEN=1 rewrites them from the builder;
// review the rewritten files by reading them before keeping them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Cp1251.h"
#include "support/TestSupport.h"

namespace zr3::test {

inline std::filesystem::path GoldenPath(const std::string& name) {
  return std::filesystem::path(ZR3_SOURCE_DIR) / "tests" / "reports" / "golden" / name;
}

inline void ExpectGoldenPage(const std::string& name, const std::string& utf8Page) {
  ASSERT_TRUE(cp1251::IsRepresentable(utf8Page)) << name << ": text Windows-1251 cannot hold";
  const std::string bytes = cp1251::FromUtf8(utf8Page);
  const std::filesystem::path path = GoldenPath(name);
  const char* update = std::getenv("ZR3_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    WriteFileBytes(path, bytes);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path))
      << path << " is missing; run with ZR3_UPDATE_GOLDEN=1 to write it";
  const std::string golden = ReadFileBytes(path);
  if (golden == bytes) return;
  size_t at = 0;
  while (at < golden.size() && at < bytes.size() && golden[at] == bytes[at]) ++at;
  const size_t from = at < 80 ? 0 : at - 80;
  ADD_FAILURE() << name << " differs from the builder's output at byte " << at << " (golden "
                << golden.size() << " bytes, built " << bytes.size() << ")\ngolden: ..."
                << cp1251::ToUtf8(golden.substr(from, 160)) << "\nbuilt:  ..."
                << cp1251::ToUtf8(bytes.substr(from, 160));
}

}  // namespace zr3::test
