#include "verification/SettingsEffects.h"

#include "reports/ReportHeader.h"
#include "storage/ResultsStore.h"

namespace zr3 {

SettingsEffects ApplyConfirmedSettings(ProgramSettings& current, const ProgramSettings& confirmed,
                                       CProfileStore& store,
                                       const std::filesystem::path& programDir,
                                       ResultsStore& results, ReportHeader& header,
                                       IUserInterface* reporter) {
  const ProgramSettingsChanges changes = CompareProgramSettings(current, confirmed);
  current = confirmed;
  SettingsEffects e;
  e.written = current.Write(store);
  if (changes.resultsLocation) {
    results.File().Close();
    e.resultsReopened = results.File().OpenAtStartup(
        ResultsFile::ResultsFolder(current.useWorkFolderDb, current.workFolderPathDb, programDir),
        reporter);
  }
  if (changes.headerFile)
    e.headerReloaded =
        header.Load(current.useRostestHeader != 0, current.pathVestoraConditions, reporter);
  return e;
}

}  // namespace zr3
