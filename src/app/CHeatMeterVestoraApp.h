#pragma once
// The application object: the start-up steps that need no window and the
// values other modules read for the life of the process (acceptance-control
// flag, title, accepted firmware list, production-database connection).
// Front ends (Qt window, console) call InitStartup once, then construct the
// main window and hand DbConnection() to the heat-calculator object.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/ConfigFiles.h"

namespace zr3 {

class CHeatMeterVestoraApp {
 public:
  // args: the command-line arguments after the program name, without the
  // front end's own options. programDir: folder of the configuration files;
  // empty = the per-user data folder (UserDataFolder.h), created when
  // missing. Writes the first-start settings.ini when there is none, points
  // AppProfile() at settings.ini, reads Versions.txt and Parameters.txt.
  // Missing files are no error and show nothing. False (nothing else done,
  // the reason in *error) only when no program folder can be had.
  bool InitStartup(const std::vector<std::string>& args,
                   const std::filesystem::path& programDir = {}, std::string* error = nullptr);

  // The training mode: set before InitStartup, fixed for the process. A
  // training process works on files of its own (TrainingFileName, the
  // training folders) and never on the production database.
  void SetTraining(bool training) { training_ = training; }
  bool IsTraining() const { return training_; }

  int IsAcceptanceControl() const { return acceptanceControl_; }
  const std::string& Title() const { return title_; }
  std::string AboutText() const { return FormatAboutText(title_); }
  const std::filesystem::path& ProgramDir() const { return programDir_; }

  size_t FirmwareCount() const { return firmware_.size(); }
  uint32_t Firmware(size_t i) const { return i < firmware_.size() ? firmware_[i] : 0; }
  const std::vector<uint32_t>& FirmwareList() const { return firmware_; }
  bool IsFirmwareAccepted(uint16_t firmware, uint16_t hardware) const {
    return zr3::IsFirmwareAccepted(firmware_, firmware, hardware);
  }

  const ProductionDbConnection& DbConnection() const { return db_; }

 private:
  bool training_ = false;
  int acceptanceControl_ = 0;
  std::string title_ = FormatAppTitle(false);
  std::filesystem::path programDir_;
  std::vector<uint32_t> firmware_;
  ProductionDbConnection db_;
};

// The one application object of the process. Initialised by the front end
// before any worker starts; read-only afterwards.
CHeatMeterVestoraApp& TheApp();

// What every page, title and status of a training process says.
inline constexpr const char* kTrainingMark = "УЧЕБНЫЙ РЕЖИМ";
// The folder segment of a training process's documents: PDF/УЧЕБНЫЙ/...,
// ARSHIN/УЧЕБНЫЙ.
inline constexpr const char* kTrainingFolder = "УЧЕБНЫЙ";
// `folder`, or its training subfolder in a training process.
std::filesystem::path DocumentFolder(const std::filesystem::path& folder);

}  // namespace zr3
