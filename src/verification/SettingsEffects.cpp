/*
 * Replaces the settings in use, writes them and refreshes only what depends on a changed value. A
 * failed write does not stop the reopening or reloading, and a false flag can mean either "not
 * needed" or "failed".
 */
#include "verification/SettingsEffects.h"

#include "reports/ReportHeader.h"
#include "storage/ResultsDatabase.h"

namespace zr3 {

SettingsEffects ApplyConfirmedSettings(ProgramSettings& current, const ProgramSettings& confirmed,
                                       CProfileStore& store,
                                       const std::filesystem::path& programDir,
                                       ResultsDatabase& results, ReportHeader& header,
                                       IStorageReporter* reporter) {
  // Must come before the assignment: afterwards both sides are equal and no change would be found.
  const ProgramSettingsChanges changes = CompareProgramSettings(current, confirmed);
  current = confirmed;
  SettingsEffects e;
  e.written = current.Write(store);
  if (changes.resultsLocation) {
    results.Close();
    e.resultsReopened = results.OpenAtStartup(
        ResultsDatabase::ResultsFolder(current.useWorkFolderDb, current.workFolderPathDb,
                                       programDir),
        reporter);
  }
  if (changes.headerFile)
    e.headerReloaded =
        header.Load(current.useRostestHeader != 0, current.pathVestoraConditions, reporter);
  return e;
}

}  // namespace zr3
