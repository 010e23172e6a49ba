#pragma once
// Every settings.ini section and key of the program, with the default its
// reader passes, in one place so that no module spells them twice.
//   int v = ReadSetting(settings::kComPln5);          // the process-wide store
//   WriteSetting(settings::kComPln5, 3);
//   ReadSetting(store, settings::kUseWorkFolder);     // any other store
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ProfileStore.h"

namespace zr3 {

struct IntSetting {
  const char* section;
  const char* key;
  int def;
};
struct StringSetting {
  const char* section;
  const char* key;
  const char* def;
};
// Window placements and other byte records; size is the expected length.
struct BinarySetting {
  const char* section;
  const char* key;
  size_t size;
};

namespace settings {

// Sections.
inline constexpr const char* kSecSettings = "Settings\\Settings";
inline constexpr const char* kSecCommon = "Settings\\Common";
inline constexpr const char* kSecPorts = "Settings\\Ports";
inline constexpr const char* kSecScreenMainDialog = "Settings\\Screen\\MainDialog";
inline constexpr const char* kSecScreenSettingsDialog = "Settings\\Screen\\SettingsDialog";
inline constexpr const char* kSecScreenIoMonitor = "Settings\\Screen\\IoMonitor";
inline constexpr const char* kSecViewIoMonitor = "Settings\\View\\IoMonitor";
inline constexpr const char* kSecScreenReportProperties = "Settings\\Screen\\ReportProperties";
inline constexpr const char* kSecViewReportProperties = "Settings\\View\\ReportProperties";
inline constexpr const char* kSecExternalConditions = "Settings\\ExternalConditions";
inline constexpr const char* kSecArchReports = "Settings\\ArchReports";
inline constexpr const char* kSecVestora = "Settings\\Vestora";
inline constexpr const char* kSecEngineer = "Settings\\Engineer";
inline constexpr const char* kSecReportsVestora = "Settings\\ReportsVestora";
inline constexpr const char* kSecFile = "Settings\\File";

// Size of a stored window placement record.
inline constexpr size_t kPlacementSize = 44;

// Settings\Settings
inline constexpr IntSetting kUseWorkFolder{kSecSettings, "UseWorkFolder", 1};
inline constexpr StringSetting kWorkFolderPath{kSecSettings, "WorkFolderPath", ""};
inline constexpr IntSetting kUseWorkFolderDb{kSecSettings, "UseWorkFolderDb", 1};
inline constexpr StringSetting kWorkFolderPathDb{kSecSettings, "WorkFolderPathDb", ""};
inline constexpr IntSetting kUseRostestHeader{kSecSettings, "UseRostestHeader", 0};
inline constexpr StringSetting kPathVestoraConditions{kSecSettings, "PathVestoraConditions", ""};
inline constexpr IntSetting kCheckKalibrEnable{kSecSettings, "CheckKalibrEnable", 1};
// 1: "VUD" with register number "40312-11"; any other value "KELVORAN" with "61127-17".
inline constexpr IntSetting kManufacturer{kSecSettings, "Manufacturer", 0};
// Minutes between attempts to send the production database's queue while the
// server is away (0: only at connect, after a run and on demand).
inline constexpr IntSetting kProductionRetryMinutes{kSecSettings, "ProductionRetryMinutes", 5};
inline constexpr IntSetting kUseBarCodeScanner{kSecSettings, "UseBarCodeScanner", 0};
// Engineer written into older results files by their one-time fix-up.
inline constexpr StringSetting kDefaultEngineer{kSecSettings, "DefaultEngineer", "Кузнецов А.В."};
// Seconds a PDF converter has for one file before it is ended (0 or less:
// the default).
inline constexpr IntSetting kHtmlToPdfLimit{kSecSettings, "HtmlToPdfLimit", 120};
inline constexpr IntSetting kImageToPdfLimit{kSecSettings, "ImageToPdfLimit", 60};

// Settings\Common
inline constexpr IntSetting kComPln5{kSecCommon, "ComPln5", -1};  // -1: not chosen
inline constexpr StringSetting kPoveritelFamily{kSecCommon, "PoveritelFamily", ""};

// Settings\Ports: key "COM<n>" gives the device path of COM port n.
std::string PortKey(int portNumber);

// Placements and visibility of windows.
inline constexpr BinarySetting kMainDialogPosition{kSecScreenMainDialog, "Position",
                                                   kPlacementSize};
inline constexpr BinarySetting kSettingsDialogPosition{kSecScreenSettingsDialog, "Position",
                                                       kPlacementSize};
inline constexpr BinarySetting kIoMonitorPosition{kSecScreenIoMonitor, "Position", kPlacementSize};
inline constexpr IntSetting kIoMonitorShow{kSecViewIoMonitor, "Show", 0};
inline constexpr BinarySetting kReportPropertiesPosition{kSecScreenReportProperties, "Position3",
                                                         kPlacementSize};
inline constexpr IntSetting kReportPropertiesManufacturer{kSecScreenReportProperties,
                                                          "Manufacturer", 0};
// The report data window is created hidden; hidden is also the default here.
inline constexpr IntSetting kReportPropertiesShow{kSecViewReportProperties, "Show", 0};

// Settings\ExternalConditions: numbers written with "%f"; missing reads as 0.
inline constexpr StringSetting kExtTemperature{kSecExternalConditions, "Temperature", ""};
inline constexpr StringSetting kExtPressure{kSecExternalConditions, "Pressure", ""};
inline constexpr StringSetting kExtHumidity{kSecExternalConditions, "Humidity", ""};

// Settings\ArchReports: last archive search (two-digit years).
inline constexpr IntSetting kArchSerial{kSecArchReports, "Serial", 1};
inline constexpr IntSetting kArchUseSerial{kSecArchReports, "UseSerial", 1};
inline constexpr IntSetting kArchUseDates{kSecArchReports, "UseDates", 0};
inline constexpr IntSetting kArchD1Day{kSecArchReports, "D1.Day", 0};
inline constexpr IntSetting kArchD1Mon{kSecArchReports, "D1.Mon", 0};
inline constexpr IntSetting kArchD1Year{kSecArchReports, "D1.Year", 0};
inline constexpr IntSetting kArchD2Day{kSecArchReports, "D2.Day", 0};
inline constexpr IntSetting kArchD2Mon{kSecArchReports, "D2.Mon", 0};
inline constexpr IntSetting kArchD2Year{kSecArchReports, "D2.Year", 0};

// Settings\Vestora: passport list dialog (four-digit years).
inline constexpr IntSetting kVestoraIsDublicate{kSecVestora, "isDublicate", 0};
inline constexpr IntSetting kVestoraCreatePassportsPdf{kSecVestora, "createPassportsPdf", 0};
inline constexpr IntSetting kVestoraCreateReportsPdf{kSecVestora, "createReportsPdf", 0};
inline constexpr IntSetting kVestoraDay{kSecVestora, "day", 0};
inline constexpr IntSetting kVestoraMonth{kSecVestora, "month", 0};
inline constexpr IntSetting kVestoraYear{kSecVestora, "year", 0};
inline constexpr StringSetting kVestoraFamily{kSecVestora, "family", ""};

// Settings\Engineer: acceptance engineer of the passport list dialog.
inline constexpr IntSetting kEngineerDay{kSecEngineer, "day", 0};
inline constexpr IntSetting kEngineerMonth{kSecEngineer, "month", 0};
inline constexpr IntSetting kEngineerYear{kSecEngineer, "year", 0};
inline constexpr StringSetting kEngineerFamily{kSecEngineer, "family", ""};

// Settings\ReportsVestora: protocol list.
inline constexpr IntSetting kReportsDay{kSecReportsVestora, "day", 0};
inline constexpr IntSetting kReportsMonth{kSecReportsVestora, "month", 0};
inline constexpr IntSetting kReportsYear{kSecReportsVestora, "year", 0};
inline constexpr IntSetting kReportsChangeData{kSecReportsVestora, "changedata", 0};
inline constexpr IntSetting kReportsFamilyInd{kSecReportsVestora, "FamilyInd", 0};
inline constexpr IntSetting kReportsManufacturer{kSecReportsVestora, "manufacturer", 0};
inline constexpr IntSetting kReportsPeriodical{kSecReportsVestora, "periodical", 0};

// Settings\File
inline constexpr StringSetting kSaveReportPath{kSecFile, "SaveReportPath", ""};

}  // namespace settings

int ReadSetting(const CProfileStore& store, const IntSetting& s);
std::string ReadSetting(const CProfileStore& store, const StringSetting& s);
// False (out cleared) when missing, malformed or not of the expected size.
bool ReadSetting(const CProfileStore& store, const BinarySetting& s, std::vector<uint8_t>& out);
bool WriteSetting(CProfileStore& store, const IntSetting& s, int value);
bool WriteSetting(CProfileStore& store, const StringSetting& s, const std::string& value);
bool WriteSetting(CProfileStore& store, const BinarySetting& s, const std::vector<uint8_t>& value);

// The same on the process-wide store (AppProfile()).
int ReadSetting(const IntSetting& s);
std::string ReadSetting(const StringSetting& s);
bool ReadSetting(const BinarySetting& s, std::vector<uint8_t>& out);
bool WriteSetting(const IntSetting& s, int value);
bool WriteSetting(const StringSetting& s, const std::string& value);
bool WriteSetting(const BinarySetting& s, const std::vector<uint8_t>& value);

// Device path of COM port n: Settings\Ports / COM<n> when present and not
// empty, else /dev/ttyS<n-1>. Empty text for n < 1.
std::string ComPortDevicePath(const CProfileStore& store, int portNumber);
std::string ComPortDevicePath(int portNumber);

}  // namespace zr3
