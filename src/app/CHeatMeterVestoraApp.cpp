#include "app/CHeatMeterVestoraApp.h"

#include "app/FirstStartSettings.h"
#include "app/ProfileStore.h"
#include "app/UserDataFolder.h"

namespace zr3 {

bool CHeatMeterVestoraApp::InitStartup(const std::vector<std::string>& args,
                                       const std::filesystem::path& programDir,
                                       std::string* error) {
  std::filesystem::path dir = programDir;
  // Never the folder the program was built or installed in.
  if (dir.empty() && !EnsureUserDataFolder(&dir, error)) return false;
  acceptanceControl_ = IsAcceptanceControlSwitch(CommandTail(args)) ? 1 : 0;
  title_ = FormatAppTitle(acceptanceControl_ != 0);
  if (training_) title_ += std::string(" — ") + kTrainingMark;
  SetProgramDirectory(dir);
  programDir_ = ProgramDirectory();
  // A first start leaves a settings.ini that shows every key.
  WriteFirstStartSettings(programDir_ / "settings.ini");
  AppProfile().SetPath(programDir_ / "settings.ini");
  firmware_ = ReadVersionsFile(programDir_ / "Versions.txt");
  db_ = ProductionDbConnection{};
  // Training never reaches the production database: its connection stays
  // the default one, which is off.
  if (!training_) ReadParametersFile(programDir_ / "Parameters.txt", db_);
  return true;
}

std::filesystem::path DocumentFolder(const std::filesystem::path& folder) {
  return TheApp().IsTraining() ? folder / kTrainingFolder : folder;
}

CHeatMeterVestoraApp& TheApp() {
  static CHeatMeterVestoraApp app;
  return app;
}

}  // namespace zr3
