#include "app/ConfigFiles.h"

#include <climits>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>

#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "app/Identity.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

// The next line with its ending ("\r\n", or "\n" alone), or the remainder.
std::string_view CutLine(std::string_view& rest) {
  const size_t nl = rest.find('\n');
  // The ending stays part of the line, so a non-empty rest always shrinks by at least one byte and
  // the callers' loops end.
  const size_t len = nl == std::string_view::npos ? rest.size() : nl + 1;
  std::string_view line = rest.substr(0, len);
  rest.remove_prefix(len);
  return line;
}

int NibbleOf(char ch) {
  const unsigned c = static_cast<unsigned char>(ch);
  // 'A' is 0x41, so its low nibble 1 plus 9 gives 10. The range also takes in 'o' (0x6F), which
  // gives 24, more than four bits hold.
  if ((c >= 0x40 && c <= 0x4F) || (c >= 0x60 && c <= 0x6F)) return static_cast<int>(c & 0x0F) + 9;
  return static_cast<int>(c & 0x0F);
}

// Byte comparison of the text with the one-byte string "\x04".
bool NotBelowByte4(std::string_view s) {
  // The cast matters where char is signed: without it, bytes from 0x80 up would compare as
  // negative and count as below 4.
  return !s.empty() && static_cast<unsigned char>(s.front()) >= 0x04;
}

// Decimal value as atoi reads it: leading blanks, an optional sign, digits.
int LeadingInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Clamping after each digit keeps v from overflowing on long input. The limit is one past
    // INT_MAX so that "-2147483648" still comes out as INT_MIN.
    if (v > INT_MAX) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}

std::mutex& DirMutex() {
  static std::mutex m;
  return m;
}
std::optional<fs::path>& DirOverride() {
  static std::optional<fs::path> dir;
  return dir;
}

}  // namespace

std::string ProductionDbConnection::DescribeForLog() const {
  return "host=" + host + ", user=" + user + ", port=" + std::to_string(port) +
         ", enable=" + std::to_string(enable);
}

std::string CommandTail(const std::vector<std::string>& args) {
  std::string tail;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) tail += ' ';
    tail += args[i];
  }
  return tail;
}

bool IsAcceptanceControlSwitch(std::string_view commandTail) { return commandTail == "/OTK"; }

std::string FormatAppTitle(bool acceptanceControl) {
  const std::string family = FamilyDesignation(kZr3DeviceType);
  return acceptanceControl ? "Техконтроль-Поверка " + family : family + " Поверка";
}

std::string FormatAboutText(const std::string& title) {
  return title + "   Версия " + std::to_string(kAppVersionMajor) + "." +
         std::to_string(kAppVersionMinor);
}

std::string VersionText(const std::string& program) { return program + " " + ZR3_VERSION + "\n"; }

fs::path DetectProgramDirectory() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

void SetProgramDirectory(const fs::path& dir) {
  std::lock_guard<std::mutex> lock(DirMutex());
  DirOverride() = dir;
}

fs::path ProgramDirectory() {
  std::lock_guard<std::mutex> lock(DirMutex());
  // Detection runs at most once, and not at all if a directory was set before. Its result is kept
  // even when it is an empty path.
  if (!DirOverride()) DirOverride() = DetectProgramDirectory();
  return *DirOverride();
}

uint16_t VersionWordFromText(std::string_view four) {
  auto at = [&](size_t i) { return i < four.size() ? four[i] : '\0'; };
  // The cast keeps the low eight bits, so an oversized nibble cannot spill into the neighbouring
  // byte. For "0205" hi is 0x02 and lo is 0x05, giving 0x0205.
  const uint8_t hi = static_cast<uint8_t>((NibbleOf(at(0)) << 4) + NibbleOf(at(1)));
  const uint8_t lo = static_cast<uint8_t>((NibbleOf(at(2)) << 4) + NibbleOf(at(3)));
  return static_cast<uint16_t>((hi << 8) | lo);
}

std::vector<uint32_t> ParseVersions(std::string_view bytes) {
  std::vector<uint32_t> list;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    std::string_view line = CutLine(rest);
    uint32_t entry = 0;
    const size_t blank = line.find(' ');
    if (blank != std::string_view::npos) {
      // With fewer than four characters before the first blank the low half stays 0: "205 0101"
      // gives 0x01010000.
      if (blank >= 4) entry |= VersionWordFromText(line.substr(0, 4));
      const std::string_view high = line.substr(blank + 1);
      if (NotBelowByte4(high)) {
        entry |= static_cast<uint32_t>(VersionWordFromText(high.substr(0, 4))) << 16;
      }
    } else if (NotBelowByte4(line)) {
      entry |= VersionWordFromText(line.substr(0, 4));
    }
    // Each line adds an entry, even one that yields 0, so non-empty input never produces the empty
    // list that accepts everything.
    list.push_back(entry);
  }
  return list;
}

std::vector<uint32_t> ReadVersionsFile(const fs::path& file) {
  std::string bytes, error;
  if (!gReadTxtFileBytes(file, bytes, error) || bytes.empty()) return {};
  return ParseVersions(bytes);
}

bool IsFirmwareAccepted(const std::vector<uint32_t>& accepted, uint16_t firmware,
                        uint16_t hardware) {
  if (accepted.empty()) return true;
  for (const uint32_t e : accepted) {
    // Both words must match within the same entry; firmware from one line does not combine with
    // hardware from another.
    if ((e & 0xFFFF) == firmware && (e >> 16) == hardware) return true;
  }
  return false;
}

void ParseParameters(std::string_view bytes, ProductionDbConnection& conn) {
  static constexpr std::string_view kIp = "DATA_BASE_IP=";
  static constexpr std::string_view kUser = "DATA_BASE_USER=";
  static constexpr std::string_view kPass = "DATA_BASE_PASS=";
  static constexpr std::string_view kPort = "DATA_BASE_PORT=";
  static constexpr std::string_view kEnable = "DATA_BASE_ENABLE=";
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::string_view line = CutLine(rest);
    auto valueAfter = [&](std::string_view key) {
      std::string v;
      // The view still carries the line ending, which is dropped here along with any stray '\r'
      // inside the value.
      for (const char c : line.substr(key.size())) {
        if (c != '\r' && c != '\n') v += c;
      }
      return v;
    };
    // The keys are ASCII, the same bytes in both encodings, so lines are matched raw and just the
    // text values are converted. A key that does not occur leaves its field as the caller set it,
    // while "DATA_BASE_PORT=" without digits sets 0.
    if (line.starts_with(kIp)) {
      conn.host = cp1251::ToUtf8(valueAfter(kIp));
    } else if (line.starts_with(kUser)) {
      conn.user = cp1251::ToUtf8(valueAfter(kUser));
    } else if (line.starts_with(kPass)) {
      conn.password = cp1251::ToUtf8(valueAfter(kPass));
    } else if (line.starts_with(kPort)) {
      conn.port = LeadingInt(valueAfter(kPort));
    } else if (line.starts_with(kEnable)) {
      conn.enable = LeadingInt(valueAfter(kEnable));
    }
  }
}

bool ReadParametersFile(const fs::path& file, ProductionDbConnection& conn) {
  std::string bytes, error;
  if (!gReadTxtFileBytes(file, bytes, error) || bytes.empty()) return false;
  ParseParameters(bytes, conn);
  return true;
}

}  // namespace zr3
