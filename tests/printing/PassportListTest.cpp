#include "printing/PassportList.h"

#include <gtest/gtest.h>

#include "app/Settings.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

TEST(PassportSerialList, EntriesOnceInOrder) {
  PassportSerialList list;
  EXPECT_TRUE(list.Add("12-34"));  // separators dropped
  EXPECT_FALSE(list.Add("1234"));  // listed already
  EXPECT_FALSE(list.Add(""));      // nothing typed
  EXPECT_TRUE(list.Add("*21-005678*\r"));
  EXPECT_TRUE(list.Add("abc"));  // no digits: the number 0, once
  EXPECT_FALSE(list.Add("-"));
  EXPECT_EQ(list.Serials(), (std::vector<uint32_t>{1234, 21005678, 0}));
  EXPECT_EQ(PassportSerialList::RowNumberText(0), "001");
  EXPECT_EQ(PassportSerialList::SerialText(1234), "001234");
  EXPECT_EQ(PassportSerialList::SerialText(21005678), "21005678");

  EXPECT_FALSE(list.RemoveAt(-1));  // no selection
  EXPECT_FALSE(list.RemoveAt(3));
  EXPECT_TRUE(list.RemoveAt(0));
  EXPECT_EQ(list.Serials(), (std::vector<uint32_t>{21005678, 0}));
  list.Assign({5, 6, 5});
  EXPECT_EQ(list.Serials(), (std::vector<uint32_t>{5, 6}));
}

TEST(SerialEntryRule, EnterOrOneSecondAfterTheLastChange) {
  using A = SerialEntryRule::Action;
  // The flag selects the mode: false for typing by hand, where Enter adds the entry, true for a
  // scanner, where only the timer does.
  SerialEntryRule typed(false);
  EXPECT_EQ(typed.OnTextChanged(), A::kStopTimer);
  EXPECT_EQ(typed.OnEnter(), A::kAddEntry);

  SerialEntryRule scanner(true);
  EXPECT_EQ(scanner.OnTextChanged(), A::kRestartTimer);  // each change restarts the second
  EXPECT_EQ(scanner.OnEnter(), A::kNone);                // Enter does nothing
  EXPECT_EQ(scanner.OnTimer(), A::kAddEntry);
  EXPECT_EQ(SerialEntryRule::kDelayMs, 1000);
}

TEST(PassportListValues, LoadAndStore) {
  test::TempDir dir;
  CProfileStore store(dir / "settings.ini");
  // The time of day is set so that the checks below show it being cut off when today is used as
  // the date.
  const SystemTime today = SystemTime::Make(2026, 12, 18, 15, 30);
  PassportListValues v;
  LoadPassportListValues(store, today, v);
  EXPECT_TRUE(v.duplicate);  // forced for passport printing, whatever is stored
  EXPECT_FALSE(v.passportPdf);
  EXPECT_EQ(v.engineerDate, SystemTime::Make(2026, 12, 18));  // nothing stored: today

  v.passportPdf = true;
  v.noNextDate = true;
  v.engineerName = "Кузнецов А.В.";
  v.engineerDate = SystemTime::Make(2021, 5, 31);
  StorePassportListValues(store, v);
  EXPECT_EQ(ReadSetting(store, settings::kVestoraIsDublicate), 1);
  EXPECT_EQ(ReadSetting(store, settings::kEngineerDay), 31);

  PassportListValues again;
  LoadPassportListValues(store, today, again);
  EXPECT_TRUE(again.passportPdf);
  EXPECT_FALSE(again.noNextDate);  // never kept
  EXPECT_EQ(again.engineerName, "Кузнецов А.В.");
  EXPECT_EQ(again.engineerDate, SystemTime::Make(2021, 5, 31));  // the 31st stays the 31st

  PassportListValues free;
  free.forceDuplicate = false;
  // With forceDuplicate off, the stored 0 must win over the 1 written earlier.
  WriteSetting(store, settings::kVestoraIsDublicate, 0);
  LoadPassportListValues(store, today, free);
  EXPECT_FALSE(free.duplicate);

  struct Case {
    int d, m, y;
    bool stored;
  } cases[] = {{31, 12, 2021, true}, {0, 5, 2021, false}, {32, 5, 2021, false},
               {1, 13, 2021, false}, {1, 0, 2021, false}, {1, 1, 0, false}};
  for (const Case& c : cases) {
    const SystemTime t = StoredOrToday(c.d, c.m, c.y, today);
    // Day, month and year must each be in range; one bad part discards the whole date in favour of
    // today.
    EXPECT_EQ(t == SystemTime::Make(c.y, c.m, c.d), c.stored) << c.d << "." << c.m << "." << c.y;
    if (!c.stored) {
      EXPECT_EQ(t, SystemTime::Make(2026, 12, 18));
    }
  }
}

}  // namespace
}  // namespace zr3
