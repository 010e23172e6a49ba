#pragma once
// The main window's commands (menu, toolbar, keys) and the rule that enables
// and checks each of them in a given situation. No Qt here: the window asks
// this table whenever a menu opens or the situation changes.
#include <string>
#include <vector>

namespace zr3 {

namespace cmd {
constexpr int kStartVerification = 32782;
constexpr int kStop = 32786;
constexpr int kArchiveReports = 32776;
constexpr int kProtocolList = 32795;
constexpr int kStatistics = 32797;
constexpr int kPassportPrinting = 32791;
constexpr int kPrint = 32778;
constexpr int kPrintPreview = 32779;
constexpr int kPageSetup = 32780;
constexpr int kSaveReport = 32781;
constexpr int kAcceptanceControl = 32794;
constexpr int kExit = 32777;
constexpr int kExchangeMonitor = 32772;
constexpr int kReportData = 32788;
constexpr int kChooseStandPort = 32785;
constexpr int kChooseVerifier = 32783;
constexpr int kEditVerifiers = 32775;
constexpr int kProgramSettings = 32771;
constexpr int kArshinParameters = 32796;
constexpr int kImportData = 32792;
constexpr int kConditions = 32793;
constexpr int kSendToProduction = 32800;
constexpr int kHelp = 57667;
constexpr int kAbout = 57664;
}  // namespace cmd

// Menus of the menu bar, in order.
enum class MenuGroup { kFile, kVerification, kReports, kSettings, kHelp, kToolbarOnly };

struct CommandInfo {
  int id;
  const char* text;     // menu or toolbar text, exactly as the operator sees it
  const char* tooltip;  // tool-tip and status tip
  MenuGroup menu;
  bool toolbar;          // also a toolbar button
  bool separatorBefore;  // in its menu
};

// What the enable and check rules look at.
struct WindowSituation {
  bool busy = false;              // the device object runs a task
  bool reportShown = false;       // the browser shows something other than "about:blank"
  bool resultsOpen = false;       // the window's results-file accessor is open
  bool verifierListEmpty = true;  // verifier list of the current mode
  bool importRunning = false;
  bool helpFound = false;  // the help pages were found at start-up
  bool monitorVisible = false;
  bool reportDataVisible = false;
  int productionPending = 0;  // records waiting for the production database
};

struct CommandState {
  bool enabled = true;
  bool checked = false;
  bool checkable = false;
  bool operator==(const CommandState&) const = default;
};

class CommandTable {
 public:
  // Every command in menu order (toolbar buttons first).
  static const std::vector<CommandInfo>& All();
  static const CommandInfo* Find(int id);
  static CommandState StateOf(int id, const WindowSituation& s);
  // Texts of the menu headings.
  static const char* MenuTitle(MenuGroup group);
};

}  // namespace zr3
