#pragma once
// The start-up steps that need no window, in their order: mode switch and
// title, program directory and settings.ini, Versions.txt, Parameters.txt,
// the Settings\Settings keys, the verification conditions, the stand port
// and the chosen verifier. The console front end runs it now; the window
// runs the same before it shows itself.
#include <filesystem>
#include <string>

#include "app/CHeatMeterVestoraApp.h"
#include "app/ProgramSettings.h"
#include "app/UserInterface.h"
#include "reports/ReportHeader.h"
#include "verification/Conditions.h"

namespace zr3 {

class IUserInterface;
class ResultsStore;

struct StartupOptions {
  std::filesystem::path programDir;  // empty: the per-user data folder
  bool acceptanceControl = false;
  std::string verifier;  // empty: the stored choice
  // The training mode: the training results file and document folders, no
  // production database, "УЧЕБНЫЙ РЕЖИМ" on every page and title.
  bool training = false;
};

class StartupContext {
 public:
  // Runs the steps on the process-wide application object and profile store.
  // False with the reason in *error when no program folder can be had.
  bool Start(const StartupOptions& options, std::string* error = nullptr);

  int Mode() const { return mode_; }  // record mode: 1 acceptance control
  bool Training() const { return TheApp().IsTraining(); }
  const std::string& Title() const { return TheApp().Title(); }
  const std::filesystem::path& ProgramDir() const { return TheApp().ProgramDir(); }
  // The Settings\Settings keys, read once at start-up; the settings dialog
  // edits them in place.
  const ProgramSettings& Settings() const { return settings_; }
  ProgramSettings& Settings() { return settings_; }
  VerificationConditions& Conditions() { return conditions_; }
  const VerificationConditions& Conditions() const { return conditions_; }
  bool SaveConditions();
  // The report header's equipment lines every protocol page receives:
  // read by LoadReportHeader when "UseRostestHeader" is on (empty otherwise,
  // or when the file is missing), again after the settings dialog.
  ReportHeader& Header() { return header_; }
  const ReportHeader& Header() const { return header_; }
  bool LoadReportHeader(IUserInterface* reporter);
  int StandPort() const { return standPort_; }  // -1: not chosen
  const std::string& Verifier() const { return verifier_; }

  // Folder of Report.htm and saved reports.
  std::filesystem::path WorkFolder() const;
  // Folder and path of the results file.
  std::filesystem::path ResultsFolder() const;
  std::filesystem::path ResultsPath() const;
  std::filesystem::path ReportPath() const { return WorkFolder() / "Report.htm"; }

  // The results file opened as at start-up: created from its template when
  // missing, a damaged file said so once and left as it is, the default
  // engineer from settings.ini.
  bool OpenResults(ResultsStore& db, IUserInterface* reporter) const;
  // The start-up open itself, made once by either front end before its
  // first run; its outcome goes into every run's settings, and a run after a
  // failed one ends before it touches a device.
  bool OpenResultsAtStartup(IUserInterface* reporter);
  // The same into `db`, which stays open (the window keeps its accessor).
  bool OpenResultsAtStartup(ResultsStore& db, IUserInterface* reporter);
  // True until a start-up open has failed (before any, the run's own checks
  // of the file decide).
  bool ResultsOpenedAtStartup() const { return resultsOpenedAtStartup_; }

 private:
  int mode_ = 0;
  ProgramSettings settings_;
  VerificationConditions conditions_;
  ReportHeader header_;
  int standPort_ = -1;
  std::string verifier_;
  bool resultsOpenedAtStartup_ = true;
};

}  // namespace zr3
