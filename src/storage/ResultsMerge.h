#pragma once
// The merge of another results file ("PDB.sqlite" or a legacy "PDB.mdb")
// into an open results file: every row the open file lacks by serial and
// print date is appended, in one transaction; nothing on any failure.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "storage/ResultsFile.h"

namespace zr3 {

class ResultsMerge {
 public:
  explicit ResultsMerge(ResultsFile& into) : file_(into) {}

  // The program that reads legacy Jet files (kLegacyMdbReaderProgram, found
  // by the front end); empty: looked for beside the running executable.
  void SetLegacyReaderProgram(const std::filesystem::path& program) { legacyReader_ = program; }

  // Appends every row of `sourcePath` that the file lacks. `progress`
  // (optional) receives rows read from a legacy file and its row count.
  bool MergeResults(const std::string& sourcePath, IUserInterface* reporter,
                    const std::function<void(int64_t, int64_t)>& progress = {});
  // What the last successful MergeResults did.
  struct MergeCounts {
    int64_t read = 0;     // rows of the source
    int64_t added = 0;    // rows appended
    int64_t present = 0;  // rows this file already had (same serial and print date)
  };
  const MergeCounts& LastMergeCounts() const { return mergeCounts_; }

 private:
  bool MergeResultsImpl(const std::string& sourcePath, IUserInterface* reporter,
                        const std::function<void(int64_t, int64_t)>& progress);
  bool MergeFrom(const std::string& schema, const std::string& table, IUserInterface* reporter);
  bool MergeLegacy(const std::string& path, IUserInterface* reporter,
                   const std::function<void(int64_t, int64_t)>& progress);

  ResultsFile& file_;
  MergeCounts mergeCounts_;
  std::filesystem::path legacyReader_;
};

}  // namespace zr3
