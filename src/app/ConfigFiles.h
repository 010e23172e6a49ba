#pragma once
// What start-up reads before any window exists: the command-line switch, the
// title, the program directory, Versions.txt and Parameters.txt.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zr3 {

// Connection of the production database, as Parameters.txt gives it.
// The password is never logged or shown: use DescribeForLog for log lines.
struct ProductionDbConnection {
  std::string host;
  std::string user;
  std::string password;
  int port = 0;    // 0: the client library's default port
  int enable = 0;  // 0: production database off

  std::string DescribeForLog() const;  // host, user, port, enable; never the password
};

// The command-line tail: the arguments after the program name joined by one
// blank. Front ends remove their own options (such as --home DIR) first.
std::string CommandTail(const std::vector<std::string>& args);
// Exact, case-sensitive: only "/OTK" itself selects acceptance control.
bool IsAcceptanceControlSwitch(std::string_view commandTail);

inline constexpr int kAppVersionMajor = 2;
inline constexpr int kAppVersionMinor = 2;
// "Техконтроль-Поверка %s" or "%s Поверка" with the family designation of type 5890.
std::string FormatAppTitle(bool acceptanceControl);
// "%s   Версия %d.%d"
std::string FormatAboutText(const std::string& title);

// "<program> <version>\n": what every program prints for --version.
std::string VersionText(const std::string& program);

// Folder of the running executable (/proc/self/exe); empty when unknown.
std::filesystem::path DetectProgramDirectory();
// The process-wide program directory; every configuration file is relative
// to it. Until set it is the executable's folder.
void SetProgramDirectory(const std::filesystem::path& dir);
std::filesystem::path ProgramDirectory();

// Versions.txt: one entry per line, low 16 bits firmware (ПВ), high 16 bits
// hardware (АВ), e.g. "0205 0101" -> 0x01010205. Lines end at "\r\n" or at a
// bare "\n" (files edited on this system). An empty list accepts everything.
std::vector<uint32_t> ParseVersions(std::string_view bytes);
std::vector<uint32_t> ReadVersionsFile(const std::filesystem::path& file);
// Four characters as a version word, two hex pairs, first pair high; digits
// are not validated (letters 0x40..0x4F / 0x60..0x6F count low nibble + 9).
// Missing characters count as 0.
uint16_t VersionWordFromText(std::string_view four);
bool IsFirmwareAccepted(const std::vector<uint32_t>& accepted, uint16_t firmware,
                        uint16_t hardware);

// Parameters.txt: lines "DATA_BASE_IP=", "DATA_BASE_USER=", "DATA_BASE_PASS=",
// "DATA_BASE_PORT=", "DATA_BASE_ENABLE=" at the start of a line; the later of
// two equal keys wins; other lines are ignored. Texts are kept as written
// (blanks stay); the file is Windows-1251, the fields are UTF-8.
void ParseParameters(std::string_view bytes, ProductionDbConnection& conn);
// False when the file is missing, unreadable or empty (conn keeps its values).
bool ReadParametersFile(const std::filesystem::path& file, ProductionDbConnection& conn);

}  // namespace zr3
