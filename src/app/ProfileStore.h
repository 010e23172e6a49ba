#pragma once
// settings.ini, read and written the way the Windows stations' profile
// functions do it, so that files move between stations unchanged:
//   - "[Section]" headers, section names may contain backslashes
//     ("Settings\Settings"); "key=value" lines;
//   - section and key lookup ignores case (Latin and Cyrillic letters);
//   - the value is trimmed of blanks; one pair of enclosing quotes is dropped;
//   - lines starting with ';' are comments; every line that is not a key of a
//     written section is kept byte for byte, in order, with its line ending;
//   - integers are decimal text ("%d"); binary values are hex
//     text: two upper-case digits per byte, high nibble first;
//   - the file is Windows-1251 on disk; a file a Linux editor saved in UTF-8
//     (with or without a byte-order mark) is recognised, read as such and
//     written back in UTF-8; the interface is UTF-8.
// The file is read on every call, so hand edits made while the program runs
// are seen. A write replaces the file as a whole (temporary file + rename), so
// a crash never leaves it half written. All members are thread-safe.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr3 {

class CProfileStore {
 public:
  CProfileStore() = default;
  explicit CProfileStore(std::filesystem::path file);
  CProfileStore(const CProfileStore&) = delete;
  CProfileStore& operator=(const CProfileStore&) = delete;

  // Points the store at a file. An empty path: reads give their defaults and
  // writes fail.
  void SetPath(std::filesystem::path file);
  std::filesystem::path Path() const;

  // Missing file, section or key gives the default.
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view def = {}) const;
  // Missing or empty value gives the default; otherwise the leading decimal
  // integer of the value (optional sign), 0 when it has none.
  int GetInt(std::string_view section, std::string_view key, int def) const;
  // False (out cleared) when the key is missing or its text is no valid
  // hex text.
  bool GetBinary(std::string_view section, std::string_view key, std::vector<uint8_t>& out) const;
  // The raw value, or nothing when the key is missing.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;

  // Writes create the file and the section when needed; false when the file
  // cannot be written (nothing else changes then). Line breaks in a section,
  // key or value would split the line and are refused (false).
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInt(std::string_view section, std::string_view key, int value);
  bool WriteBinary(std::string_view section, std::string_view key, const uint8_t* data,
                   size_t size);
  bool WriteBinary(std::string_view section, std::string_view key,
                   const std::vector<uint8_t>& data) {
    return WriteBinary(section, key, data.data(), data.size());
  }
  // Removes one key, or a whole section with its keys. True when the file
  // holds neither afterwards.
  bool DeleteKey(std::string_view section, std::string_view key);
  bool DeleteSection(std::string_view section);

  // Hex text of binary values, both ways.
  static std::string EncodeBinary(const uint8_t* data, size_t size);
  static bool DecodeBinary(std::string_view text, std::vector<uint8_t>& out);

 private:
  // The bytes this store last wrote and their encoding: the file reads in
  // that encoding while it holds them (Windows-1251 text may happen to be
  // valid UTF-8 once a write has removed every byte that was not).
  struct Written {
    std::string bytes;
    int coding = -1;
  };
  // Replaces the file with bytes and remembers their encoding.
  bool Store(std::string bytes, int coding);
  int CodingOfWritten(const std::string& bytes) const;

  mutable std::mutex mutex_;
  std::filesystem::path path_;
  mutable std::mutex writtenMutex_;
  Written written_;
};

// The process-wide store that every module reads its settings from; start-up
// points it at the program directory's settings.ini.
CProfileStore& AppProfile();

}  // namespace zr3
