#include "verification/AcceptanceControl.h"

#include <gtest/gtest.h>

#include "storage/ResultsStore.h"
#include "storage/StorageTestSupport.h"

namespace zr3 {
namespace {

TEST(AcceptanceControlTest, SerialInputIsARequiredField) {
  EXPECT_EQ(RequiredTextMessage(kSerialInputLabel, "", true), "Введите \"Серийный номер\"");
  EXPECT_EQ(RequiredTextMessage(kSerialInputLabel, "12-345678", true), "");
  EXPECT_EQ(RequiredTextMessage(kSerialInputLabel, "", false), "");
}

TEST(AcceptanceControlTest, NewestResultOfEitherModeByTheTypedNumber) {
  test::TempDir dir;
  ResultsStore db;
  test::RecordingReporter reporter;
  ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), &reporter));
  ResultsRecord a = test::MakeRecord(12345678, false, 1);
  a.verifier = "первый";
  ResultsRecord b = test::MakeRecord(12345678, false, 2, {2024, 3, 0, 6, 10, 0, 0, 0});
  b.mode = 1;
  b.verifier = "второй";
  ASSERT_TRUE(db.WriteResult(a, &reporter, false));
  ASSERT_TRUE(db.WriteResult(b, &reporter, false));

  ResultsRecord found;
  ASSERT_TRUE(FindAcceptanceRecord(db, "12-345678", found, &reporter));
  EXPECT_EQ(found.verifier, "второй");
  EXPECT_TRUE(reporter.boxes.empty());

  EXPECT_FALSE(FindAcceptanceRecord(db, "нет", found, &reporter));
  ASSERT_EQ(reporter.boxes.size(), 1u);
  EXPECT_EQ(reporter.boxes[0].text, "Не удалось получить данные о приборе!");
  EXPECT_EQ(reporter.boxes[0].style, mb::kInformation);
}

}  // namespace
}  // namespace zr3
