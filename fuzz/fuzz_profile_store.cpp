// settings.ini as found on disk (any bytes): reads of the sections and keys it
// names, then writes whose values must read back, and every other line kept.
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "app/Cp1251.h"
#include "app/ProfileStore.h"

using namespace zr3;

namespace {

std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

// Section and key names as the file seems to use them (rough on purpose: the
// store must cope with whatever is asked).
void Probes(std::string_view bytes, std::vector<std::string>& sections,
            std::vector<std::string>& keys) {
  size_t from = 0;
  while (from < bytes.size() && sections.size() + keys.size() < 16) {
    size_t eol = bytes.find('\n', from);
    if (eol == std::string_view::npos) eol = bytes.size();
    std::string_view line = bytes.substr(from, eol - from);
    if (!line.empty() && line.front() == '[') {
      const size_t close = line.find(']');
      sections.emplace_back(cp1251::ToUtf8(
          Trimmed(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1))));
    } else if (const size_t eq = line.find('='); eq != std::string_view::npos) {
      keys.emplace_back(cp1251::ToUtf8(Trimmed(line.substr(0, eq))));
    }
    from = eol + 1;
  }
  sections.push_back("Settings\\Common");
  keys.push_back("ComPln5");
}

// Selects the values that are held to an exact read back: empty, or printable ASCII with no space
// at either end and no leading quote.
bool PlainValue(const std::string& v) {
  if (v.empty()) return true;
  for (char c : v)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  return v.front() != ' ' && v.back() != ' ' && v.front() != '"' && v.front() != '\'';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t valueLength = in.Byte() % 24;
  const std::vector<uint8_t> valueBytes = in.Take(valueLength);
  const std::vector<uint8_t> file = in.Rest();
  const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
  const std::string path = fuzz::ScratchFile("settings.ini", file.data(), file.size());
  CProfileStore store(path);

  std::vector<std::string> sections, keys;
  Probes(bytes, sections, keys);
  for (const auto& s : sections) {
    for (const auto& k : keys) {
      (void)store.GetString(s, k, "def");
      (void)store.GetInt(s, k, 7);
      std::vector<uint8_t> bin;
      (void)store.GetBinary(s, k, bin);
    }
  }

  const std::string& sec = sections.front();
  const std::string& key = keys.front();
  const std::string value(valueBytes.begin(), valueBytes.end());
  if (PlainValue(value) && store.WriteString(sec, key, value)) {
    if (store.GetString(sec, key, "<none>") != value) std::abort();
  }
  if (store.WriteInt(sec, key, -12345) && store.GetInt(sec, key, 0) != -12345) std::abort();
  if (store.WriteBinary(sec, key, valueBytes)) {
    std::vector<uint8_t> back;
    if (!valueBytes.empty() && (!store.GetBinary(sec, key, back) || back != valueBytes))
      std::abort();
  }
  if (store.DeleteKey(sec, key) && store.Find(sec, key)) std::abort();
  return 0;
}
