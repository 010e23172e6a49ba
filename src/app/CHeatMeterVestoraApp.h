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
  int acceptanceControl_ = 0;
  std::string title_ = FormatAppTitle(false);
  std::filesystem::path programDir_;
  std::vector<uint32_t> firmware_;
  ProductionDbConnection db_;
};

// The one application object of the process. Initialised by the front end
// before any worker starts; read-only afterwards.
CHeatMeterVestoraApp& TheApp();

}  // namespace zr3
