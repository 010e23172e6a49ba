#include "app/ProgramSettings.h"

#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "app/StringFormat.h"

namespace zr3 {

ProgramSettings ProgramSettings::Load(const CProfileStore& p) {
  ProgramSettings s;
  s.useWorkFolder = ReadSetting(p, settings::kUseWorkFolder);
  s.workFolderPath = ReadSetting(p, settings::kWorkFolderPath);
  s.useWorkFolderDb = ReadSetting(p, settings::kUseWorkFolderDb);
  s.workFolderPathDb = ReadSetting(p, settings::kWorkFolderPathDb);
  s.useRostestHeader = ReadSetting(p, settings::kUseRostestHeader);
  s.pathVestoraConditions = ReadSetting(p, settings::kPathVestoraConditions);
  s.checkKalibrEnable = ReadSetting(p, settings::kCheckKalibrEnable);
  s.manufacturer = ReadSetting(p, settings::kManufacturer);
  s.useBarCodeScanner = ReadSetting(p, settings::kUseBarCodeScanner);
  return s;
}

bool ProgramSettings::Write(CProfileStore& p) const {
  // Each write stands to the left of "&& ok", so one failure does not skip the keys after it. With
  // "ok && WriteSetting(...)" the first failure would end the writing. False can therefore mean
  // that some keys were stored.
  bool ok = WriteSetting(p, settings::kUseWorkFolder, useWorkFolder);
  ok = WriteSetting(p, settings::kWorkFolderPath, workFolderPath) && ok;
  ok = WriteSetting(p, settings::kUseWorkFolderDb, useWorkFolderDb) && ok;
  ok = WriteSetting(p, settings::kWorkFolderPathDb, workFolderPathDb) && ok;
  ok = WriteSetting(p, settings::kUseRostestHeader, useRostestHeader) && ok;
  ok = WriteSetting(p, settings::kPathVestoraConditions, pathVestoraConditions) && ok;
  ok = WriteSetting(p, settings::kCheckKalibrEnable, checkKalibrEnable) && ok;
  ok = WriteSetting(p, settings::kManufacturer, manufacturer) && ok;
  ok = WriteSetting(p, settings::kUseBarCodeScanner, useBarCodeScanner) && ok;
  return ok;
}

bool FolderAccepted(int useProgramFolder, const std::string& path) {
  if (useProgramFolder != 0) return true;
  if (!path.empty() && DirectoryExists(path)) return true;
  // A root ("D:\", "/") counts even when it cannot be read.
  const size_t first = path.find_first_of("\\/");
  // For "D:\" the first separator is at 2 and 2 + 1 equals the size 3, so it passes; "/data/" has
  // it at 0, and 1 is not 6. An empty path finds no separator and is refused.
  return first != std::string::npos && first + 1 == path.size();
}

std::string ValidateProgramSettings(const ProgramSettings& s) {
  // settings.ini is Windows-1251: a path it cannot hold would come back
  // as another path.
  for (const std::string* path : {&s.workFolderPath, &s.workFolderPathDb, &s.pathVestoraConditions})
    if (const std::string why = cp1251::RefusalText(*path); !why.empty())
      return "\"" + *path + "\": " + why;
  if (!FolderAccepted(s.useWorkFolder, s.workFolderPath))
    return gFormat("Указанная папка \"%s\" не найдена!", s.workFolderPath.c_str());
  if (!FolderAccepted(s.useWorkFolderDb, s.workFolderPathDb))
    return gFormat("Указанная папка \"%s\" не найдена!", s.workFolderPathDb.c_str());
  if (s.useRostestHeader != 0 &&
      (s.pathVestoraConditions.empty() || !FileExists(s.pathVestoraConditions)))
    return gFormat("Указанный файл \"%s\" не найден!", s.pathVestoraConditions.c_str());
  return {};
}

ProgramSettingsChanges CompareProgramSettings(const ProgramSettings& before,
                                              const ProgramSettings& after) {
  ProgramSettingsChanges c;
  // The path counts even while the program folder is in use, and the texts are compared as typed:
  // "/db" and "/db/" differ.
  c.resultsLocation = before.useWorkFolderDb != after.useWorkFolderDb ||
                      before.workFolderPathDb != after.workFolderPathDb;
  c.headerFile = before.pathVestoraConditions != after.pathVestoraConditions;
  return c;
}

std::filesystem::path HeaderFileStartFolder(const ProgramSettings& s,
                                            const std::filesystem::path& programDir) {
  const std::filesystem::path base =
      s.useWorkFolder != 0 ? programDir : std::filesystem::path(s.workFolderPath);
  return base / "Defaults";
}

}  // namespace zr3
