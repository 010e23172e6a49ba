#include "app/CHeatMeterVestoraApp.h"

#include "app/FirstStartSettings.h"
#include "app/ProfileStore.h"

namespace zr3 {

void CHeatMeterVestoraApp::InitStartup(const std::vector<std::string>& args,
                                       const std::filesystem::path& programDir) {
  acceptanceControl_ = IsAcceptanceControlSwitch(CommandTail(args)) ? 1 : 0;
  title_ = FormatAppTitle(acceptanceControl_ != 0);
  if (!programDir.empty()) SetProgramDirectory(programDir);
  programDir_ = ProgramDirectory();
  // A first start leaves a settings.ini that shows every key.
  WriteFirstStartSettings(programDir_ / "settings.ini");
  AppProfile().SetPath(programDir_ / "settings.ini");
  firmware_ = ReadVersionsFile(programDir_ / "Versions.txt");
  db_ = ProductionDbConnection{};
  ReadParametersFile(programDir_ / "Parameters.txt", db_);
}

CHeatMeterVestoraApp& TheApp() {
  static CHeatMeterVestoraApp app;
  return app;
}

}  // namespace zr3
