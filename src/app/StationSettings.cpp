#include "app/StationSettings.h"

#include "app/Settings.h"
#include "app/StringFormat.h"

namespace zr3 {

std::string StationSection(int number) {
  return settings::kSecStationPrefix + std::to_string(number);
}

std::string DefaultStationName(int number) { return "Станция " + std::to_string(number); }

namespace {

bool HasAnyKey(const CProfileStore& store, const std::string& section) {
  for (const char* key : {settings::kStationName, settings::kStationStandPort,
                          settings::kStationHidPath, settings::kStationHidSerial})
    if (store.Find(section, key)) return true;
  return false;
}

std::string Trimmed(std::string s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

StationSettings ReadStationSettings(const CProfileStore& store, int number) {
  const std::string section = StationSection(number);
  StationSettings s;
  s.number = number;
  s.name = Trimmed(store.GetString(section, settings::kStationName, ""));
  if (s.name.empty()) s.name = DefaultStationName(number);
  if (number == 1 && !store.Find(section, settings::kStationStandPort))
    s.standPort = ReadSetting(store, settings::kComPln5);
  else
    s.standPort = store.GetInt(section, settings::kStationStandPort, -1);
  s.hidPath = Trimmed(store.GetString(section, settings::kStationHidPath, ""));
  s.hidSerial = Trimmed(store.GetString(section, settings::kStationHidSerial, ""));
  return s;
}

std::vector<StationSettings> ConfiguredStations(const CProfileStore& store) {
  std::vector<StationSettings> out{ReadStationSettings(store, 1)};
  for (int n = 2; n <= kMaxStations; ++n)
    if (HasAnyKey(store, StationSection(n))) out.push_back(ReadStationSettings(store, n));
  return out;
}

bool WriteStationSettings(CProfileStore& store, const StationSettings& s) {
  const std::string section = StationSection(s.number);
  bool ok = true;
  if (s.number == 1) {
    ok = WriteSetting(store, settings::kComPln5, s.standPort) && ok;
    if (store.Find(section, settings::kStationStandPort))
      ok = store.WriteInt(section, settings::kStationStandPort, s.standPort) && ok;
    // The default name is not written: station 1 of an old file stays as it was.
    if (s.name != DefaultStationName(1) || store.Find(section, settings::kStationName))
      ok = store.WriteString(section, settings::kStationName, s.name) && ok;
    if (!s.hidPath.empty() || store.Find(section, settings::kStationHidPath))
      ok = store.WriteString(section, settings::kStationHidPath, s.hidPath) && ok;
    if (!s.hidSerial.empty() || store.Find(section, settings::kStationHidSerial))
      ok = store.WriteString(section, settings::kStationHidSerial, s.hidSerial) && ok;
    return ok;
  }
  ok = store.WriteString(section, settings::kStationName, s.name) && ok;
  ok = store.WriteInt(section, settings::kStationStandPort, s.standPort) && ok;
  ok = store.WriteString(section, settings::kStationHidPath, s.hidPath) && ok;
  ok = store.WriteString(section, settings::kStationHidSerial, s.hidSerial) && ok;
  return ok;
}

std::vector<std::string> StationConflicts(const std::vector<StationSettings>& stations) {
  std::vector<std::string> out;
  for (size_t i = 0; i < stations.size(); ++i) {
    for (size_t j = i + 1; j < stations.size(); ++j) {
      const StationSettings& a = stations[i];
      const StationSettings& b = stations[j];
      const char* an = a.name.c_str();
      const char* bn = b.name.c_str();
      if (a.name == b.name)
        out.push_back(
            gFormat("Две станции названы «%s». Дайте станциям разные имена в settings.ini "
                    "(ключ Name секций [StationN]).",
                    an));
      if (a.standPort > 0 && a.standPort == b.standPort)
        out.push_back(
            gFormat("Станции «%s» и «%s» настроены на один COM-порт стенда (COM%d). "
                    "У каждой станции должен быть свой стенд.",
                    an, bn, a.standPort));
      if (!a.hidPath.empty() && a.hidPath == b.hidPath)
        out.push_back(
            gFormat("Станции «%s» и «%s» настроены на один вычислитель (%s). "
                    "У каждой станции должен быть свой USB-порт вычислителя.",
                    an, bn, a.hidPath.c_str()));
      if (!a.hidSerial.empty() && a.hidSerial == b.hidSerial)
        out.push_back(
            gFormat("Станции «%s» и «%s» настроены на вычислитель с одним серийным "
                    "номером (%s).",
                    an, bn, a.hidSerial.c_str()));
      // Two stations that take "the first calculator found" may take each other's.
      if (!a.ChoosesCalculator() && !b.ChoosesCalculator())
        out.push_back(
            gFormat("Для станций «%s» и «%s» не указан вычислитель (ключ HidPath или "
                    "HidSerial): одна станция может взять вычислитель другой.",
                    an, bn));
    }
  }
  return out;
}

std::string NoStandPortText(const std::string& name, const std::string& section) {
  return gFormat(
      "Для станции «%s» не задан COM-порт стенда (ключ ComPln5 секции [%s]): она "
      "заняла бы стенд первой станции.",
      name.c_str(), section.c_str());
}

std::string ForeignPortText(const std::string& path, const std::string& owner,
                            const std::string& station) {
  return gFormat(
      "Вычислитель на %s подключен к USB-порту станции «%s», а не станции «%s». "
      "Подключите вычислитель к USB-порту станции «%s» и повторите попытку!",
      path.c_str(), owner.c_str(), station.c_str(), station.c_str());
}

std::string ForeignSerialText(const std::string& serial, const std::string& path,
                              const std::string& owner, const std::string& station) {
  return gFormat(
      "Вычислитель с серийным номером %s на %s назначен станции «%s», а не станции "
      "«%s». Подключите к станции «%s» её вычислитель и повторите попытку!",
      serial.c_str(), path.c_str(), owner.c_str(), station.c_str(), station.c_str());
}

}  // namespace zr3
