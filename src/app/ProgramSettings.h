#pragma once
// The nine Settings\Settings values the operator edits in the settings
// dialog: reading, writing, the dialog's OK checks and what a confirmed
// change means for the rest of the program. No window code here.
#include <filesystem>
#include <string>

#include "app/ProfileStore.h"

namespace zr3 {

struct ProgramSettings {
  int useWorkFolder = 1;
  std::string workFolderPath;
  int useWorkFolderDb = 1;
  std::string workFolderPathDb;
  int useRostestHeader = 0;
  std::string pathVestoraConditions;
  int checkKalibrEnable = 1;
  int manufacturer = 0;  // 0 "Кельворан", 1 "ВУД"
  int useBarCodeScanner = 0;

  bool operator==(const ProgramSettings&) const = default;

  // Reads the nine keys with their readers' defaults.
  static ProgramSettings Load(const CProfileStore& store);
  // Writes all nine keys (integers as integers, texts as strings).
  bool Write(CProfileStore& store) const;
};

// Maker names of the choice lists, by index.
inline constexpr const char* kMakerNames[2] = {"Кельворан", "ВУД"};
// The list entry of a stored maker value: anything but 0 or 1 shows entry 0.
inline int MakerListIndex(int value) { return value == 1 ? 1 : 0; }

// Folder of the settings dialog: accepted when the program folder is used,
// when the path is an existing folder, or when its first separator is its
// last character (a drive or file-system root, which may be unreadable).
bool FolderAccepted(int useProgramFolder, const std::string& path);

// The dialog's OK check, in its order: service folder, database folder,
// header file (only while the header is used). Empty when all pass, else
// the message to show ("Указанная папка "%s" не найдена!", "Указанный файл
// "%s" не найден!").
std::string ValidateProgramSettings(const ProgramSettings& s);

// What a confirmed change asks of the program.
struct ProgramSettingsChanges {
  bool resultsLocation = false;  // reopen the results file at its new place
  bool headerFile = false;       // reread the report header
};
ProgramSettingsChanges CompareProgramSettings(const ProgramSettings& before,
                                              const ProgramSettings& after);

// Where the header file chooser starts: "Defaults" under the program folder,
// or under the service folder when that is used instead.
std::filesystem::path HeaderFileStartFolder(const ProgramSettings& s,
                                            const std::filesystem::path& programDir);

}  // namespace zr3
