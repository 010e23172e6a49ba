#pragma once
// Sticker numbers of a passport run: the number of the verification sticker
// put on each fit device, typed or scanned per device or given as the first
// number of a roll and handed out in list order. Unfit devices take none.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zr3 {

// What the results file says of a listed device.
struct PassportStickerInfo {
  bool found = false;  // a record of the serial exists
  bool fit = false;    // its newest record is judged fit
  int32_t index = 0;   // that record's key
  std::string stored;  // the number it already holds (empty: none)
};

using StickerInfoLookup = std::function<PassportStickerInfo(uint32_t serial)>;
// The message when the number belongs to a record other than the serial's
// newest one; empty when it is free (or already this record's).
using StickerOwnerCheck = std::function<std::string(const std::string& number, uint32_t serial)>;

inline constexpr const char* kStickerDigitsMessage = "Номер наклейки должен состоять из 11 цифр";
inline constexpr const char* kStickerTwiceMessage =
    "Номер наклейки %s уже указан в списке для прибора №%s";
inline constexpr const char* kStickerUnfitMessage =
    "Прибор №%s не годен: номер наклейки ему не нужен";

// The typed or scanned text as a number: separators a scanner may send are
// dropped; empty when no digit was typed.
std::string StickerDigits(const std::string& text);

// Empty when `number` may be given to `serial`'s device in this list;
// otherwise the message (not eleven digits, given to another device of the
// list, or held by another record of the results file).
std::string CheckStickerEntry(const std::string& number, uint32_t serial,
                              const std::map<uint32_t, std::string>& list,
                              const StickerOwnerCheck& owner);

// first, first+1, ... to the fit devices of `serials` in order, skipping
// those that already hold a stored number. False with the message when
// `first` is no 11-digit number or the roll would run past 99999999999.
bool FillConsecutiveStickers(const std::string& first, const std::vector<uint32_t>& serials,
                             const StickerInfoLookup& info,
                             std::map<uint32_t, std::string>& stickers, std::string* error);

}  // namespace zr3
