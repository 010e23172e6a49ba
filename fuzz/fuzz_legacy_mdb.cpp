// A legacy Jet results file damaged anywhere (the seeds are the fixture
// files; the fuzzer mutates copies): read by the reader program in its own
// process, decoded and merged into a fresh results file, which must stay
// sound; a refused file appends nothing. Whatever the reader does (it is
// built with the sanitizers too) only ends its own process: its reports go
// to the pipe this process reads, never to the fuzzer.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "app/ChildProcess.h"
#include "storage/LegacyMdbReader.h"
#include "storage/ResultsMerge.h"
#include "storage/ResultsStore.h"
#include "storage/SqliteDb.h"

using namespace zr3;

namespace {

// Failures are expected on damaged files; ZR3_FUZZ_VERBOSE=1 shows them.
class Reporter final : public QuietUserInterface {
 public:
  void OnLog(const std::string& line) override {
    if (verbose_) std::fprintf(stderr, "log: %s", line.c_str());
  }
  int Ask(const Question& q) override {
    if (verbose_) std::fprintf(stderr, "message: %s\n", q.text.c_str());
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
    if (!ResultsFile::CreateFromTemplate(p, error)) std::abort();
    return p;
  }();
  const std::string source = fuzz::ScratchFile("import.mdb", data, size);
  const std::string dest = fuzz::ScratchDir() + "/PDB.sqlite";
  // libFuzzer's timer signal may interrupt the copy: try again then.
  std::error_code ec;
  while (!std::filesystem::copy_file(templ, dest, std::filesystem::copy_options::overwrite_existing,
                                     ec)) {
    if (ec != std::errc::interrupted) std::abort();
  }

  // The reader of this build tree (fuzz/ -> build tree).
  static const std::filesystem::path program = [] {
    const std::filesystem::path p =
        FindHelperProgram(ExecutableDir().parent_path(), kLegacyMdbReaderProgram);
    if (p.empty()) {
      std::fprintf(stderr, "the reader program %s is not built\n", kLegacyMdbReaderProgram);
      std::abort();
    }
    return p;
  }();
  {
    LegacyMdbReader reader(program);
    std::string error;
    if (reader.Open(source, error)) {
      std::vector<std::string> columns;
      int rows = 0;
      reader.ReadTable(
          "PoveritelList", columns, [&](const std::vector<DbValue>&) { return ++rows < 200; },
          error);
    }
  }
  Reporter reporter;
  ResultsStore db;
  ResultsMerge merge(db.File());
  merge.SetLegacyReaderProgram(program);
  if (!db.File().Open(dest, false, &reporter)) std::abort();
  const bool merged = merge.MergeResults(source, &reporter);
  std::vector<ResultsRecord> rows;
  if (!db.ReadResults(ResultsQuery::All(), rows, &reporter)) std::abort();
  if (!merged && (!rows.empty() || db.SkippedRows() != 0))
    std::abort();  // a refusal appends nothing
  db.File().Close();
  if (!ResultsFile::DamageText(dest).empty()) std::abort();
  return 0;
}
