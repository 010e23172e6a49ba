// `zr3-vestora --headless import` of legacy Jet files as an operator runs it:
// a file that crashes the Jet library is refused and the program lives on
// to import the next file.
#include <gtest/gtest.h>

#include "ConsoleProcess.h"
#include "storage/LegacyMdbReader.h"
#include "storage/ResultsStore.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

TEST(LegacyImportProcessTest, FileThatCrashesTheReaderIsRefusedAndTheNextImports) {
  if (!LegacyMdbReader::Available()) GTEST_SKIP() << "built without mdbtools";
  ASSERT_TRUE(fs::exists(test::kConsoleProgram)) << "build zr3-vestora first";
  test::TempDir home;
  const std::string fixtures = std::string(ZR3_FIXTURES_DIR) + "/legacy-mdb/";
  struct Case {
    const char* file;
    int code;
    const char* outHas;  // on stdout ("read:" only after an import)
    const char* errHas;  // on stderr
  };
  const Case cases[] = {
      {"legacy-empty-usage-map.mdb", 1, nullptr,
       "файл поврежден, программа чтения файла Access завершилась аварийно ("},
      {"legacy.mdb", 0, "\nread: 3\nadded: 3\npresent: 0\n", nullptr},
      {"legacy-empty-usage-map.mdb", 1, nullptr, "Невозможно импортировать данные из файла "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const test::ProcessOutcome r = test::RunConsole(
        {"--headless", "--home", home.path().string(), "import", fixtures + c.file});
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    if (c.outHas)
      EXPECT_NE(r.out.find(c.outHas), std::string::npos) << r.out;
    else
      EXPECT_EQ(r.out.find("read: "), std::string::npos) << r.out;
    if (c.errHas) EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
  }
  ResultsStore db;
  std::vector<ResultsRecord> all;
  ASSERT_TRUE(db.File().OpenAtStartup(home.path(), nullptr));
  ASSERT_TRUE(db.ReadResults(ResultsQuery::All(), all, nullptr));
  EXPECT_EQ(all.size(), 3u);
}

}  // namespace
}  // namespace zr3
