#include "app/Settings.h"

namespace zr3 {

std::string settings::PortKey(int portNumber) { return "COM" + std::to_string(portNumber); }

int ReadSetting(const CProfileStore& store, const IntSetting& s) {
  return store.GetInt(s.section, s.key, s.def);
}

std::string ReadSetting(const CProfileStore& store, const StringSetting& s) {
  return store.GetString(s.section, s.key, s.def);
}

bool ReadSetting(const CProfileStore& store, const BinarySetting& s, std::vector<uint8_t>& out) {
  if (!store.GetBinary(s.section, s.key, out)) return false;
  // A size of 0 accepts a record of any length. Otherwise a 40-byte value under a 44-byte
  // descriptor is refused, and out is emptied so that no partial record reaches the caller.
  if (s.size != 0 && out.size() != s.size) {
    out.clear();
    return false;
  }
  return true;
}

bool WriteSetting(CProfileStore& store, const IntSetting& s, int value) {
  return store.WriteInt(s.section, s.key, value);
}

bool WriteSetting(CProfileStore& store, const StringSetting& s, const std::string& value) {
  return store.WriteString(s.section, s.key, value);
}

bool WriteSetting(CProfileStore& store, const BinarySetting& s, const std::vector<uint8_t>& value) {
  return store.WriteBinary(s.section, s.key, value);
}

int ReadSetting(const IntSetting& s) { return ReadSetting(AppProfile(), s); }
std::string ReadSetting(const StringSetting& s) { return ReadSetting(AppProfile(), s); }
bool ReadSetting(const BinarySetting& s, std::vector<uint8_t>& out) {
  return ReadSetting(AppProfile(), s, out);
}
bool WriteSetting(const IntSetting& s, int value) { return WriteSetting(AppProfile(), s, value); }
bool WriteSetting(const StringSetting& s, const std::string& value) {
  return WriteSetting(AppProfile(), s, value);
}
bool WriteSetting(const BinarySetting& s, const std::vector<uint8_t>& value) {
  return WriteSetting(AppProfile(), s, value);
}

std::string ComPortDevicePath(const CProfileStore& store, int portNumber) {
  if (portNumber < 1) return {};
  // The empty default makes a missing key and an empty value look alike, so both fall through to
  // the numbered device: port 3 looks up "COM3", then gives "/dev/ttyS2".
  std::string path = store.GetString(settings::kSecPorts, settings::PortKey(portNumber), "");
  if (!path.empty()) return path;
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

std::string ComPortDevicePath(int portNumber) {
  return ComPortDevicePath(AppProfile(), portNumber);
}

}  // namespace zr3
