// ARSHINFormatExporter [--max-bytes N] INPUT OUTPUT
// Turns the station's "input.txt" (Windows-1251, one verification per line)
// into the registry's verification import XML (UTF-8). Every valid record is
// written; each refused one is named on standard error (line, serial, key,
// reason), one line each. A day larger than the portal's upload limit is
// split into packets OUTPUT, <stem>_2.xml, ... each valid on its own.
// Exit code 0 when every record was written, 3 when some were refused and
// the others written, 1 when nothing was written (no file is touched then),
// 2 on wrong arguments.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "arshin/ArshinInput.h"
#include "arshin/ArshinXml.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitAllWritten = 0;
constexpr int kExitNothingWritten = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSomeRefused = 3;

bool WritePart(const fs::path& part, const std::string& xml, std::string& error) {
  FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) {
    error = zr3::SystemErrorText(errno);
    return false;
  }
  const bool written = std::fwrite(xml.data(), 1, xml.size(), f) == xml.size();
  const int savedErrno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    error = zr3::SystemErrorText(written ? errno : savedErrno);
    return false;
  }
  return true;
}

// Every packet is written beside its target first and only then renamed
// into place: a reader never sees a half-written file, and a run that fails
// (or is ended) before the renames leaves the earlier files as they were.
bool WritePackets(const std::string& output, const std::vector<std::string>& packets,
                  std::string& error) {
  std::vector<fs::path> parts;
  std::error_code ec;
  auto dropParts = [&] {
    for (const fs::path& p : parts) fs::remove(p, ec);
  };
  for (size_t i = 0; i < packets.size(); ++i) {
    const fs::path part = zr3::arshin::PacketPath(output, i + 1) + ".part";
    parts.push_back(part);
    if (!WritePart(part, packets[i], error)) {
      error = part.string() + ": " + error;
      dropParts();
      return false;
    }
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    const fs::path target = zr3::arshin::PacketPath(output, i + 1);
    fs::rename(parts[i], target, ec);
    if (ec) {
      error = target.string() + ": " + zr3::SystemErrorText(ec.value());
      dropParts();
      return false;
    }
  }
  // Packets of an earlier, larger export of the same day would be taken for
  // part of this one.
  for (size_t n = packets.size() + 1;; ++n) {
    const fs::path stale = zr3::arshin::PacketPath(output, n);
    if (!fs::exists(stale, ec)) break;
    fs::remove(stale, ec);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("%s %s\n", "ARSHINFormatExporter", ZR3_VERSION);
    return 0;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t maxBytes = zr3::arshin::kPacketLimitBytes;
  if (args.size() == 4 && args[0] == "--max-bytes") {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(args[1].c_str(), &end, 10);
    if (args[1].empty() || *end != '\0' || n == 0) {
      std::fprintf(stderr, "ARSHINFormatExporter: --max-bytes: not a size: %s\n", args[1].c_str());
      return kExitUsage;
    }
    maxBytes = static_cast<size_t>(n);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: ARSHINFormatExporter [--max-bytes N] INPUT OUTPUT\n");
    return kExitUsage;
  }
  const fs::path input = args[0];
  const std::string output = args[1];
  std::string bytes, error;
  if (!zr3::gReadTxtFileBytes(input, bytes, error)) {
    std::fprintf(stderr, "ARSHINFormatExporter: %s\n", error.c_str());
    return kExitNothingWritten;
  }
  const auto records = zr3::arshin::ReadInput(zr3::cp1251::ToUtf8(bytes));
  const zr3::arshin::ApplicationPackets result =
      zr3::arshin::BuildApplicationPackets(records, maxBytes);
  for (const zr3::arshin::RefusedValue& r : result.refused)
    std::fprintf(stderr, "ARSHINFormatExporter: %s: %s\n", input.string().c_str(),
                 r.Text().c_str());
  if (result.packets.empty()) return kExitNothingWritten;
  if (!WritePackets(output, result.packets, error)) {
    std::fprintf(stderr, "ARSHINFormatExporter: %s\n", error.c_str());
    return kExitNothingWritten;
  }
  return result.refused.empty() ? kExitAllWritten : kExitSomeRefused;
}
