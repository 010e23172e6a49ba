#pragma once
// Sticker numbers of the verification marks put on fit devices: a table of
// its own beside the results, one number per record, each number given to
// one record only. The legacy tables keep their shape; an older file gets
// the table when it is opened.
#include <string>
#include <string_view>

#include "storage/SqliteDb.h"

namespace zr3::results {

constexpr const char* kStickerTable = "StickerNumbers";
constexpr size_t kStickerDigits = 11;

// Creates the table when it is missing (without writing when it is there).
bool EnsureStickerTable(SqliteDb& db);

// Exactly eleven digits.
bool IsStickerNumber(std::string_view text);

}  // namespace zr3::results
