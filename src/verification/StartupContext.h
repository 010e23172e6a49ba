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
#include "reports/ReportHeader.h"
#include "storage/StorageReporter.h"
#include "verification/Conditions.h"

namespace zr3 {

struct StartupOptions {
  std::filesystem::path programDir;  // empty: the executable's folder
  bool acceptanceControl = false;
  std::string verifier;              // empty: the stored choice
};

class StartupContext {
 public:
  // Runs the steps on the process-wide application object and profile store.
  void Start(const StartupOptions& options);

  int Mode() const { return mode_; }  // record mode: 1 acceptance control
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
  bool LoadReportHeader(IStorageReporter* reporter);
  int StandPort() const { return standPort_; }  // -1: not chosen
  const std::string& Verifier() const { return verifier_; }

  // Folder of Report.htm and saved reports.
  std::filesystem::path WorkFolder() const;
  // Folder and path of the results file.
  std::filesystem::path ResultsFolder() const;
  std::filesystem::path ResultsPath() const;
  std::filesystem::path ReportPath() const { return WorkFolder() / "Report.htm"; }

 private:
  int mode_ = 0;
  ProgramSettings settings_;
  VerificationConditions conditions_;
  ReportHeader header_;
  int standPort_ = -1;
  std::string verifier_;
};

}  // namespace zr3
