#pragma once
// What a confirmed settings dialog does to the running program: the nine
// keys written, the results file reopened at its new place when its folder
// changed, the report header reread when its file changed.
#include <filesystem>

#include "app/ProfileStore.h"
#include "app/ProgramSettings.h"
#include "app/UserInterface.h"

namespace zr3 {

class ResultsStore;
class ReportHeader;

struct SettingsEffects {
  bool written = false;
  bool resultsReopened = false;
  bool headerReloaded = false;
};

// `current` (the main window's copy) becomes `confirmed`.
SettingsEffects ApplyConfirmedSettings(ProgramSettings& current, const ProgramSettings& confirmed,
                                       CProfileStore& store,
                                       const std::filesystem::path& programDir,
                                       ResultsStore& results, ReportHeader& header,
                                       IUserInterface* reporter);

}  // namespace zr3
