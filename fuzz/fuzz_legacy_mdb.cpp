// A legacy Jet results file damaged anywhere (the seeds are the fixture
// files; the fuzzer mutates copies): read through mdbtools and merged into a
// fresh results file, which must stay sound.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "storage/LegacyMdbReader.h"
#include "storage/ResultsDatabase.h"
#include "storage/SqliteDb.h"

using namespace zr3;

namespace {

// Failures are expected on damaged files; ZR3_FUZZ_VERBOSE=1 shows them.
class Reporter final : public IStorageReporter {
 public:
  void Log(const std::string& line) override {
    if (verbose_) std::fprintf(stderr, "log: %s\n", line.c_str());
  }
  int Message(const std::string& text, const std::string&, unsigned) override {
    if (verbose_) std::fprintf(stderr, "message: %s\n", text.c_str());
    return 0;
  }

 private:
  bool verbose_ = std::getenv("ZR3_FUZZ_VERBOSE") != nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string templ = [] {
    const std::string p = fuzz::ScratchDir() + "/template.sqlite";
    std::string error;
    if (!ResultsDatabase::CreateFromTemplate(p, error)) std::abort();
    return p;
  }();
  const std::string source = fuzz::ScratchFile("import.mdb", data, size);
  const std::string dest = fuzz::ScratchDir() + "/PDB.sqlite";
  std::filesystem::copy_file(templ, dest, std::filesystem::copy_options::overwrite_existing);

  {
    LegacyMdbReader reader;
    std::string error;
    if (reader.Open(source, error)) {
      std::vector<std::string> columns;
      int rows = 0;
      reader.ReadTable("PoveritelList", columns, [&](const std::vector<DbValue>&) { return ++rows < 200; }, error);
    }
  }
  Reporter reporter;
  ResultsDatabase db;
  if (!db.Open(dest, false, &reporter)) std::abort();
  db.MergeResults(source, &reporter);
  std::vector<ResultsRecord> rows;
  if (!db.ReadResults(ResultsQuery::All(), rows, &reporter)) std::abort();
  db.Close();
  return 0;
}
