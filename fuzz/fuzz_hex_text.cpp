// Hex decoding of stored cells: the results file's decoder against the
// profile store's, the round trip, and the record's column setters (version,
// archive and current blocks in both layouts, calibration image).
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "app/ProfileStore.h"
#include "storage/ResultsRecord.h"

using namespace zr3;

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Both decoders agree, and a decoded text encodes back to itself.
  std::vector<uint8_t> buf(size / 2 + 1, 0xEE);
  size_t decoded = 0;
  const bool ok = FromHexText(text, buf.data(), size / 2, &decoded);
  std::vector<uint8_t> viaProfile;
  const bool okProfile = CProfileStore::DecodeBinary(text, viaProfile);
  if (!text.empty() && ok != okProfile) std::abort();
  if (ok) {
    if (decoded != size / 2 || buf[size / 2] != 0xEE) std::abort();
    if (ToHexText(buf.data(), decoded) != Upper(text)) std::abort();
    if (okProfile && std::vector<uint8_t>(buf.begin(), buf.begin() + decoded) != viaProfile)
      std::abort();
    if (okProfile &&
        CProfileStore::EncodeBinary(viaProfile.data(), viaProfile.size()) != Upper(text))
      std::abort();
  } else if (decoded != 0 || buf[0] != 0xEE) {
    std::abort();  // a refused text leaves the block alone
  }

  // The record's cells: "|"-separated version, A1, A2, C1, C2, Kalibr.
  std::vector<std::string_view> cells;
  size_t from = 0;
  for (size_t i = 0; i <= size && cells.size() < 6; ++i) {
    if (i == size || text[i] == '|') {
      cells.push_back(text.substr(from, i - from));
      from = i + 1;
    }
  }
  cells.resize(6);
  ResultsRecord r;
  r.SetVersionFromHex(cells[0]);
  r.SetArchiveFromHex(0, cells[1]);
  r.SetArchiveFromHex(1, cells[2]);
  r.SetCurrentFromHex(0, cells[3]);
  r.SetCurrentFromHex(1, cells[4]);
  r.SetCalibrationFromHex(cells[5]);
  // What the record writes back reads as the same record.
  ResultsRecord back;
  if (!back.SetVersionFromHex(r.VersionHex()) || !back.SetArchiveFromHex(0, r.ArchiveHex(0)) ||
      !back.SetArchiveFromHex(1, r.ArchiveHex(1)) || !back.SetCurrentFromHex(0, r.CurrentHex(0)) ||
      !back.SetCurrentFromHex(1, r.CurrentHex(1)) ||
      !back.SetCalibrationFromHex(r.CalibrationHex()))
    std::abort();
  (void)r.ArchiveFullHex(0);
  (void)r.CurrentFullHex(1);
  return 0;
}
