#include "verification/StartupContext.h"

#include "app/ProfileStore.h"
#include "app/Settings.h"
#include "storage/ResultsDatabase.h"
#include "verification/AcceptanceSheet.h"

namespace zr3 {

void StartupContext::Start(const StartupOptions& options) {
  // The switch goes through the same exact test as the Windows command line.
  std::vector<std::string> args;
  if (options.acceptanceControl) args.push_back("/OTK");
  TheApp().InitStartup(args, options.programDir);
  mode_ = ModeValue(TheApp().IsAcceptanceControl() != 0);

  const CProfileStore& p = AppProfile();
  settings_ = ProgramSettings::Load(p);

  header_ = ReportHeader{};
  conditions_ = VerificationConditions{};
  conditions_.Load(p);
  standPort_ = ReadSetting(p, settings::kComPln5);
  verifier_ = options.verifier.empty() ? ReadSetting(p, settings::kPoveritelFamily)
                                       : options.verifier;
}

bool StartupContext::LoadReportHeader(IStorageReporter* reporter) {
  return header_.Load(settings_.useRostestHeader != 0, settings_.pathVestoraConditions, reporter);
}

bool StartupContext::SaveConditions() {
  conditions_.ApplyDefaults();
  return conditions_.Save(AppProfile());
}

std::filesystem::path StartupContext::WorkFolder() const {
  if (settings_.useWorkFolder != 0 || settings_.workFolderPath.empty()) return ProgramDir();
  return std::filesystem::path(settings_.workFolderPath);
}

std::filesystem::path StartupContext::ResultsFolder() const {
  return ResultsDatabase::ResultsFolder(settings_.useWorkFolderDb, settings_.workFolderPathDb,
                                        ProgramDir());
}

std::filesystem::path StartupContext::ResultsPath() const {
  return ResultsDatabase::ResultsPath(ResultsFolder());
}

}  // namespace zr3
