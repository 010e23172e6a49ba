#include "verification/VerifierLists.h"

#include <gtest/gtest.h>

#include "app/Settings.h"
#include "storage/ResultsStore.h"
#include "storage/StorageTestSupport.h"

namespace zr3 {
namespace {

using Names = std::vector<std::string>;

TEST(VerifierListsTest, EditorPreselectsAndEdits) {
  VerifierListEditor e({"Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнов"}, "Петров");
  EXPECT_EQ(e.Selected(), 1);
  EXPECT_EQ(VerifierListEditor({"A", "B"}, "нет такого").Selected(), 0);
  EXPECT_EQ(VerifierListEditor({}, "A").Selected(), -1);

  // Deleting the third of five selects the second; the rest are renumbered.
  e.Select(2);
  ASSERT_TRUE(e.RemoveSelected());
  EXPECT_EQ(e.Rows(), (Names{"Иванов", "Петров", "Кузнецов", "Смирнов"}));
  EXPECT_EQ(e.Selected(), 1);
  EXPECT_EQ(VerifierListEditor::RowNumberText(3), "4");
  e.Select(0);
  ASSERT_TRUE(e.RemoveSelected());
  EXPECT_EQ(e.Selected(), -1);
  EXPECT_FALSE(e.RemoveSelected());

  // A new row is "ABC" and selected; left empty it is dropped on OK.
  e.Add();
  EXPECT_EQ(e.Rows().back(), "ABC");
  EXPECT_EQ(e.Selected(), 3);
  EXPECT_EQ(e.Rename(""), "");
  EXPECT_EQ(e.ResultNames(), (Names{"Петров", "Кузнецов", "Смирнов"}));
  EXPECT_EQ(e.ResultSelection(), "");

  // The 41st character is cut; the row keeps the 40-character name.
  e.Select(0);
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "Ж";  // UTF-8, two bytes each
  EXPECT_EQ(e.Rename(forty), forty);
  std::string fortyOne;
  for (int i = 0; i < 41; ++i) fortyOne += "Ж";
  const std::string kept = e.Rename(fortyOne);
  EXPECT_EQ(kept, [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "Ж";
    return s;
  }());
  EXPECT_EQ(e.ResultSelection(), kept);

  // Brackets and line ends would end or open a value of the registry's
  // input file: they are not taken.
  EXPECT_EQ(e.Rename("Орлов] SIGN_CIPHER=[Я\r\nО."), "Орлов SIGN_CIPHER=ЯО.");
  EXPECT_EQ(e.ResultSelection(), "Орлов SIGN_CIPHER=ЯО.");
}

// "Добавить" adds the name the operator typed: into an empty list, and into
// a list whose selected row the typing had renamed (that row keeps its name).
TEST(VerifierListsTest, AddTakesTheTypedName) {
  struct Case {
    const char* name;
    Names names;
    const char* typed;  // what the edit holds when "Добавить" is pressed
    bool renameFirst;   // the typing went into the selected row as it went
    Names rows;
  } cases[] = {
      {"empty list", {}, "Новиков Н.Н.", false, {"Новиков Н.Н."}},
      {"typed over the selection", {"Иванов"}, "Новиков Н.Н.", true, {"Иванов", "Новиков Н.Н."}},
      {"nothing typed", {"Иванов"}, "Иванов", false, {"Иванов", "ABC"}},
      {"blank", {}, "  ", false, {"ABC"}},
  };
  for (const Case& c : cases) {
    VerifierListEditor e(c.names, "");
    if (c.renameFirst) e.Rename(c.typed);
    e.Add(c.typed);
    EXPECT_EQ(e.Rows(), c.rows) << c.name;
    EXPECT_EQ(e.Selected(), static_cast<int>(c.rows.size()) - 1) << c.name;
  }
  // The old way still works: "Добавить", type the new row's name, "Добавить".
  VerifierListEditor e({"Иванов"}, "");
  e.Add();
  e.Rename("Петров");
  e.Add("Петров");
  EXPECT_EQ(e.Rows(), (Names{"Иванов", "Петров", "ABC"}));
}

TEST(VerifierListsTest, ChoiceStoredForItsModeOnly) {
  test::TempDir dir;
  ResultsStore db;
  test::RecordingReporter reporter;
  ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), &reporter));
  CProfileStore store(dir / "settings.ini");

  Names names;
  ASSERT_TRUE(LoadVerifierNames(db, 0, names));
  EXPECT_TRUE(EditModeFor(false, names)) << "an empty list opens for editing";
  ASSERT_TRUE(StoreVerifierChoice("Петров", {"Иванов", "Петров"}, true, 0, db, store));
  ASSERT_TRUE(StoreVerifierChoice("Инспектор", {"Инспектор"}, true, 1, db, store));
  EXPECT_EQ(store.GetString(settings::kSecCommon, "PoveritelFamily"), "Инспектор");

  ASSERT_TRUE(LoadVerifierNames(db, 0, names));
  EXPECT_EQ(names, (Names{"Иванов", "Петров"}));
  EXPECT_FALSE(EditModeFor(false, names));
  // A choice in select mode leaves the list alone.
  ASSERT_TRUE(StoreVerifierChoice("Иванов", {"другой"}, false, 0, db, store));
  ASSERT_TRUE(LoadVerifierNames(db, 0, names));
  EXPECT_EQ(names, (Names{"Иванов", "Петров"}));
  ASSERT_TRUE(LoadVerifierNames(db, 1, names));
  EXPECT_EQ(names, (Names{"Инспектор"}));
  EXPECT_EQ(store.GetString(settings::kSecCommon, "PoveritelFamily"), "Иванов");
}

TEST(VerifierListsTest, MetrologistChoice) {
  // An empty list is reported even with index 0, which is a valid choice once the list has a row.
  EXPECT_EQ(CheckMetrologistChoice({}, 0),
            "Заполните список поверителей в конфигурационном файле arshin_params.txt и "
            "перезапустите программу!");
  EXPECT_EQ(CheckMetrologistChoice({"A"}, -1), "Выберите поверителя!");
  EXPECT_EQ(CheckMetrologistChoice({"A"}, 0), "");
  EXPECT_EQ(MetrologistPreselection({"A", "B"}, "B"), 1);
  EXPECT_EQ(MetrologistPreselection({"A", "B"}, "C"), 0);
}

}  // namespace
}  // namespace zr3
