#include "printing/PassportStickers.h"

#include <cinttypes>

#include "app/Identity.h"
#include "app/StringFormat.h"
#include "storage/ResultsStickers.h"

namespace zr3 {

std::string StickerDigits(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

std::string CheckStickerEntry(const std::string& number, uint32_t serial,
                              const std::map<uint32_t, std::string>& list,
                              const StickerOwnerCheck& owner) {
  if (!results::IsStickerNumber(number)) return kStickerDigitsMessage;
  for (const auto& [other, given] : list)
    if (other != serial && given == number)
      return gFormat(kStickerTwiceMessage, number.c_str(), FormatSerialNumber(other).c_str());
  return owner ? owner(number, serial) : std::string();
}

bool FillConsecutiveStickers(const std::string& first, const std::vector<uint32_t>& serials,
                             const StickerInfoLookup& info,
                             std::map<uint32_t, std::string>& stickers, std::string* error) {
  if (!results::IsStickerNumber(first)) {
    if (error) *error = kStickerDigitsMessage;
    return false;
  }
  uint64_t next = std::stoull(first);
  std::map<uint32_t, std::string> given = stickers;
  for (uint32_t serial : serials) {
    const PassportStickerInfo i = info ? info(serial) : PassportStickerInfo{};
    if (!i.found || !i.fit || !i.stored.empty()) continue;
    if (next > 99999999999ULL) {
      if (error) *error = "Номера наклеек кончаются на 99999999999";
      return false;
    }
    given[serial] = gFormat("%011" PRIu64, next++);
  }
  stickers = std::move(given);
  return true;
}

}  // namespace zr3
