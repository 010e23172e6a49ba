// Every installed program answers --version with its name and the
// package's version, and exits 0 without touching anything else.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ProcessRun.h"

namespace zr3::test {
namespace {

TEST(Programs, EveryProgramPrintsItsVersion) {
  const std::filesystem::path bin = ZR3_BINARY_DIR;
  struct Case {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {bin / "zr3-vestora", {"--version"}, "zr3-vestora " ZR3_VERSION "\n"},
      {bin / "zr3-vestora", {"--headless", "--version"}, "zr3-vestora " ZR3_VERSION "\n"},
      {bin / "zr3-vestora-window", {"--version"}, "zr3-vestora " ZR3_VERSION "\n"},
      {bin / "sim" / "zr3-sim", {"--version"}, "zr3-sim " ZR3_VERSION "\n"},
      {bin / "Service" / "PDF" / "HTMLtoPDFConverter",
       {"--version"},
       "HTMLtoPDFConverter " ZR3_VERSION "\n"},
      {bin / "Service" / "PDF" / "IMAGEtoPDFConverter",
       {"--version"},
       "IMAGEtoPDFConverter " ZR3_VERSION "\n"},
      {bin / "ARSHIN" / "ARSHINFormatExporter",
       {"--version"},
       "ARSHINFormatExporter " ZR3_VERSION "\n"},
      {bin / "Service" / "zr3-mdb-reader", {"--version"}, "zr3-mdb-reader " ZR3_VERSION "\n"},
  };
  for (const Case& c : cases) {
    if (!std::filesystem::exists(c.program)) {
      ADD_FAILURE() << c.program << " not built";
      continue;
    }
    const ToolResult r = RunTool(c.program.string(), c.args, 30000);
    EXPECT_EQ(r.exitCode, 0) << c.program;
    EXPECT_EQ(r.out, c.line) << c.program;
  }
}

}  // namespace
}  // namespace zr3::test
