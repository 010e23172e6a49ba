// Sticker numbers in the results file: a table of their own beside the
// results, gained by an older file on open, one number per record and each
// number for one record only.
#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "storage/ResultsStickers.h"
#include "storage/ResultsStore.h"

namespace zr3 {
namespace {

using test::Cell;
using test::MakeRecord;
using test::RecordingReporter;
using test::TempDir;

TEST(StickerNumbers, StoredReadAgainAndRefused) {
  TempDir dir;
  const std::string path = (dir / "PDB.sqlite").string();
  std::string error;
  ASSERT_TRUE(ResultsFile::CreateFromTemplate(path, error)) << error;
  RecordingReporter rep;
  int32_t first = 0, second = 0;
  {
    ResultsStore db;
    ASSERT_TRUE(db.File().Open(path, false, &rep));
    ResultsRecord a = MakeRecord(21005678, false, 1), b = MakeRecord(21005679, false, 2);
    ASSERT_TRUE(db.WriteResult(a, &rep, false));
    ASSERT_TRUE(db.WriteResult(b, &rep, false));
    std::vector<ResultsRecord> all;
    ASSERT_TRUE(db.ReadResults(ResultsQuery::ArchiveSearch(0), all, &rep));
    ASSERT_EQ(all.size(), 2u);
    first = all[0].index;
    second = all[1].index;
    ASSERT_TRUE(db.SetStickerNumber(first, "12345678901", &rep));
    ASSERT_TRUE(db.SetStickerNumber(first, "12345678901", &rep));  // again: no change

    struct Case {
      int32_t index;
      std::string number, refusal;
    } refused[] = {
        {second, "12345678901",
         "Номер наклейки 12345678901 уже указан для прибора №21-005678 (запись " +
             std::to_string(first) + ")"},
        {second, "1234567890", "Номер наклейки 1234567890: нужны 11 цифр"},
        {second, "1234567890a", "Номер наклейки 1234567890a: нужны 11 цифр"},
        {second, "123456789012", "Номер наклейки 123456789012: нужны 11 цифр"},
    };
    for (const Case& c : refused) {
      std::string why;
      EXPECT_FALSE(db.SetStickerNumber(c.index, c.number, &rep, &why)) << c.number;
      EXPECT_EQ(why, c.refusal);
    }
    ASSERT_TRUE(db.SetStickerNumber(second, "00000000002", &rep));
  }
  // Read again by a later open.
  ResultsStore db;
  ASSERT_TRUE(db.File().Open(path, false, &rep));
  std::map<int32_t, std::string> stored;
  ASSERT_TRUE(db.ReadStickerNumbers({second, first, 999}, stored, &rep));
  EXPECT_EQ(stored,
            (std::map<int32_t, std::string>{{first, "12345678901"}, {second, "00000000002"}}));
  // Another number for a record replaces its own; an empty one takes it away.
  ASSERT_TRUE(db.SetStickerNumber(first, "12345678900", &rep));
  ASSERT_TRUE(db.SetStickerNumber(second, "", &rep));
  ASSERT_TRUE(db.ReadStickerNumbers({first, second}, stored, &rep));
  EXPECT_EQ(stored, (std::map<int32_t, std::string>{{first, "12345678900"}}));
  const auto owner = db.FindStickerOwner("12345678900");
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->index, first);
  EXPECT_EQ(owner->serial, 21005678u);
  EXPECT_FALSE(db.FindStickerOwner("12345678901").has_value());
  EXPECT_TRUE(rep.boxes.empty());
}

TEST(StickerNumbers, AnOlderFileGainsTheTableAndKeepsItsTables) {
  TempDir dir;
  const std::string path = (dir / "PDB.sqlite").string();
  std::string error;
  ASSERT_TRUE(ResultsFile::CreateFromTemplate(path, error)) << error;
  {
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(path, false));
    EXPECT_EQ(Cell(raw, "SELECT count(*) FROM sqlite_master WHERE name='StickerNumbers'"), "0");
  }
  RecordingReporter rep;
  ResultsStore db;
  ASSERT_TRUE(db.File().Open(path, false, &rep));
  db.File().Close();
  SqliteDb raw;
  ASSERT_TRUE(raw.Open(path, false));
  EXPECT_EQ(Cell(raw,
                 "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='StickerNumbers'"),
            "1");
  EXPECT_EQ(Cell(raw, "SELECT count(*) FROM pragma_table_info('PoveritelList')"), "3");
}

}  // namespace
}  // namespace zr3
