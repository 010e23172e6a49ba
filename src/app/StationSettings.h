#pragma once
// The stations of one workstation: each is one calculator and one stand.
// Station 1 is what a settings.ini without station sections describes: its
// stand port stays Settings\Common / ComPln5, and its calculator is the first
// that matches. Further stations are sections [Station2], [Station3], ...
//   [Station2]
//   Name=Стенд у окна
//   ComPln5=4
//   HidPath=1-1.3          ; device path, or the USB port of the calculator
//   HidSerial=             ; or its serial number
// A key of [Station1] overrides station 1's key from today's place.
#include <string>
#include <vector>

#include "app/ProfileStore.h"

namespace zr3 {

namespace settings {
inline constexpr const char* kSecStationPrefix = "Station";  // + number
inline constexpr const char* kStationName = "Name";
inline constexpr const char* kStationStandPort = "ComPln5";
inline constexpr const char* kStationHidPath = "HidPath";
inline constexpr const char* kStationHidSerial = "HidSerial";
}  // namespace settings

// Stations a settings.ini may describe ([Station1] .. [Station16]).
inline constexpr int kMaxStations = 16;

struct StationSettings {
  int number = 1;      // N of [StationN]
  std::string name;    // "Станция N" unless set
  int standPort = -1;  // COM port number of the stand; -1: not chosen
  // The calculator: its device path as the HID layer lists it, or (hidapi)
  // the USB port it is plugged into, e.g. "1-1.3"; empty: by serial, or the
  // first calculator found.
  std::string hidPath;
  std::string hidSerial;  // empty: any serial

  bool operator==(const StationSettings&) const = default;
  // The calculator is named by path or serial (not "the first found").
  bool ChoosesCalculator() const { return !hidPath.empty() || !hidSerial.empty(); }
};

// "Station<n>".
std::string StationSection(int number);
// "Станция <n>".
std::string DefaultStationName(int number);

// Station `number` (1..kMaxStations) as settings.ini gives it.
StationSettings ReadStationSettings(const CProfileStore& store, int number);
// Station 1 always, then every N of 2..kMaxStations whose section has a key,
// by number.
std::vector<StationSettings> ConfiguredStations(const CProfileStore& store);
// Writes the station's keys; station 1's stand port goes to Settings\Common
// (and to [Station1] too when that section already carries it).
bool WriteStationSettings(CProfileStore& store, const StationSettings& s);

// What makes a set of stations unusable together: two stations on one stand
// port, on one calculator path or serial, or under one name. One operator
// text per clash, empty when none.
std::vector<std::string> StationConflicts(const std::vector<StationSettings>& stations);

// A station beside others whose section gives no stand port (it would use
// station 1's): `name` and its `section` ("Station2").
std::string NoStandPortText(const std::string& name, const std::string& section);

// Refusals of a calculator that belongs to another station; `station` is
// the one that looked for its calculator. Found at `path` (device path or
// USB port), which settings.ini gives to `owner`:
std::string ForeignPortText(const std::string& path, const std::string& owner,
                            const std::string& station);
// Found at `path`, with the serial that settings.ini gives to `owner`:
std::string ForeignSerialText(const std::string& serial, const std::string& path,
                              const std::string& owner, const std::string& station);

}  // namespace zr3
