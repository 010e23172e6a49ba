#include "verification/StartupContext.h"

#include "app/ProfileStore.h"
#include "app/Settings.h"
#include "storage/ResultsStore.h"
#include "verification/AcceptanceSheet.h"

namespace zr3 {

bool StartupContext::Start(const StartupOptions& options, std::string* error) {
  // The switch goes through the same exact test as the Windows command line.
  std::vector<std::string> args;
  if (options.acceptanceControl) args.push_back("/OTK");
  TheApp().SetTraining(options.training);
  if (!TheApp().InitStartup(args, options.programDir, error)) return false;
  mode_ = ModeValue(TheApp().IsAcceptanceControl() != 0);

  const CProfileStore& p = AppProfile();
  settings_ = ProgramSettings::Load(p);

  header_ = ReportHeader{};
  conditions_ = VerificationConditions{};
  conditions_.Load(p);
  standPort_ = ReadSetting(p, settings::kComPln5);
  verifier_ =
      options.verifier.empty() ? ReadSetting(p, settings::kPoveritelFamily) : options.verifier;
  resultsOpenedAtStartup_ = true;
  return true;
}

bool StartupContext::LoadReportHeader(IUserInterface* reporter) {
  return header_.Load(settings_.useRostestHeader != 0, settings_.pathVestoraConditions, reporter);
}

bool StartupContext::SaveConditions() {
  // Changes the values in memory too, so the program and the profile agree afterwards.
  conditions_.ApplyDefaults();
  return conditions_.Save(AppProfile());
}

std::filesystem::path StartupContext::WorkFolder() const {
  // The stored path is used only when the flag is 0 and the path is not empty; any other flag
  // value selects the program directory.
  if (settings_.useWorkFolder != 0 || settings_.workFolderPath.empty()) return ProgramDir();
  return std::filesystem::path(settings_.workFolderPath);
}

std::filesystem::path StartupContext::ResultsFolder() const {
  return ResultsFile::ResultsFolder(settings_.useWorkFolderDb, settings_.workFolderPathDb,
                                    ProgramDir());
}

std::filesystem::path StartupContext::ResultsPath() const {
  return ResultsFile::ResultsPath(ResultsFolder());
}

bool StartupContext::OpenResults(ResultsStore& db, IUserInterface* reporter) const {
  db.File().SetDefaultEngineer(ReadSetting(settings::kDefaultEngineer));
  return db.File().OpenAtStartup(ResultsFolder(), reporter);
}

bool StartupContext::OpenResultsAtStartup(IUserInterface* reporter) {
  ResultsStore db;
  return OpenResultsAtStartup(db, reporter);
}

bool StartupContext::OpenResultsAtStartup(ResultsStore& db, IUserInterface* reporter) {
  resultsOpenedAtStartup_ = OpenResults(db, reporter);
  return resultsOpenedAtStartup_;
}

}  // namespace zr3
