#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>
#include <vector>

#include "app/Cp1251.h"
#include "app/ProfileStore.h"
#include "app/Settings.h"
#include "support/TestSupport.h"

using namespace zr3;
using zr3::test::ReadFileBytes;
using zr3::test::TempDir;
using zr3::test::WriteFileBytes;

namespace {

// The order of the members matters: file is built from dir and store from file. They are destroyed
// in reverse, so the store goes before its folder does.
struct ProfileFixture : ::testing::Test {
  TempDir dir;
  std::filesystem::path file = dir / "settings.ini";
  CProfileStore store{file};
};

}  // namespace

TEST_F(ProfileFixture, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
  EXPECT_EQ(ReadSetting(store, settings::kComPln5), -1);
  EXPECT_EQ(ReadSetting(store, settings::kUseWorkFolder), 1);
  EXPECT_EQ(ReadSetting(store, settings::kWorkFolderPath), "");
  // Filled beforehand, so that the check below proves a failed read empties the vector instead of
  // leaving old bytes in it.
  std::vector<uint8_t> placement{1, 2};
  EXPECT_FALSE(ReadSetting(store, settings::kMainDialogPosition, placement));
  EXPECT_TRUE(placement.empty());
  // Reading defaults must not create the file; only the write below does.
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_TRUE(WriteSetting(store, settings::kComPln5, 3));
  EXPECT_EQ(ReadFileBytes(file), "[Settings\\Common]\r\nComPln5=3\r\n");
  EXPECT_EQ(ReadSetting(store, settings::kComPln5), 3);
  // A new file is made as the program's other files are: 0666 less the umask.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // With a umask of 022 this is 0644. The 0777 mask drops the file type bits that st_mode also
  // carries.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(ProfileFixture, LookupIgnoresCaseOfSectionAndKeyAndKeepsBackslashes) {
  WriteFileBytes(file,
                 "[SETTINGS\\settings]\r\n"
                 "usEworkfolder = 0\r\n"
                 "WorkFolderPath=  C:\\Work\\Отчеты  \r\n"
                 "[Settings\\Screen\\MainDialog]\r\n"
                 "Quoted=\"  a b  \"\r\n");
  // The file is Windows-1251 on disk: rewrite the Cyrillic part as such.
  WriteFileBytes(file, cp1251::FromUtf8(ReadFileBytes(file)));

  // Blanks around the equals sign belong neither to the key nor to the value, and the odd spelling
  // of section and key still matches.
  EXPECT_EQ(ReadSetting(store, settings::kUseWorkFolder), 0);
  EXPECT_EQ(ReadSetting(store, settings::kWorkFolderPath), "C:\\Work\\Отчеты");
  // Quotes are removed but protect the blanks inside them, while the unquoted path above lost its
  // outer blanks.
  EXPECT_EQ(store.GetString("settings\\screen\\maindialog", "QUOTED"), "  a b  ");
  // The backslash is part of the name, not a path separator or an escape.
  EXPECT_EQ(store.GetString("Settings", "UseWorkFolder", "none"), "none");
  // A section whose name merely begins with the same text is not searched.
  EXPECT_EQ(store.GetString("Settings\\Screen", "Quoted", "none"), "none");
}

TEST_F(ProfileFixture, CyrillicNamesIgnoreCaseAndAreWindows1251OnDisk) {
  // Ё is 0xA8 in Windows-1251, apart from the run of the other capitals, so a conversion by a
  // fixed offset would get it wrong.
  ASSERT_TRUE(store.WriteString("Settings\\Common", "PoveritelFamily", "Иванов Ё.П."));
  ASSERT_TRUE(store.WriteString("Раздел", "Ключ", "значение"));
  // A new section goes to the end of the file, with a blank line put in front of it.
  EXPECT_EQ(ReadFileBytes(file),
            "[Settings\\Common]\r\nPoveritelFamily=\xC8\xE2\xE0\xED\xEE\xE2 \xA8.\xCF.\r\n"
            "\r\n[\xD0\xE0\xE7\xE4\xE5\xEB]\r\n\xCA\xEB\xFE\xF7=" +
                cp1251::FromUtf8("значение") + "\r\n");
  EXPECT_EQ(store.GetString("Settings\\Common", "PoveritelFamily"), "Иванов Ё.П.");
  // Both names differ from the stored ones only in the case of Cyrillic letters, which an
  // ASCII-only comparison would not match.
  EXPECT_EQ(store.GetString("РАЗДЕЛ", "ключ"), "значение");
}

// Found by fuzzing: "ЖЁ" in Windows-1251 (C6 A8) is also valid UTF-8; once a
// write has replaced the only other non-ASCII value, the file must still read
// as the Windows-1251 it was written in.
TEST_F(ProfileFixture, WindowsFileThatAWriteLeavesLookingLikeUtf8KeepsItsNames) {
  WriteFileBytes(file, "[A]\r\n\xC6\xA8=\xFF\r\nk=1\r\n");
  ASSERT_EQ(store.GetString("A", "ЖЁ"), cp1251::ToUtf8("\xFF"));
  ASSERT_TRUE(store.WriteString("A", "ЖЁ", "2"));
  EXPECT_EQ(ReadFileBytes(file), "[A]\r\n\xC6\xA8=2\r\nk=1\r\n");
  EXPECT_EQ(store.GetString("A", "ЖЁ"), "2");
  ASSERT_TRUE(store.WriteString("A", "k", "Ё"));
  EXPECT_EQ(ReadFileBytes(file), "[A]\r\n\xC6\xA8=2\r\nk=\xA8\r\n");
  EXPECT_EQ(store.GetString("A", "k"), "Ё");
  EXPECT_TRUE(store.DeleteKey("A", "ЖЁ"));
  EXPECT_EQ(ReadFileBytes(file), "[A]\r\nk=\xA8\r\n");
}

TEST_F(ProfileFixture, IntegersAreDecimalText) {
  struct Case {
    const char* stored;
    int expected;
  };
  const Case cases[] = {
      {"-1", -1},
      {"42", 42},
      {"+7", 7},
      {"12abc", 12},
      {"abc", 0},
      {"", 5},
      {"  9  ", 9},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    WriteFileBytes(file, std::string("[S]\r\nK=") + c.stored + "\r\n");
    EXPECT_EQ(store.GetInt("S", "K", 5), c.expected) << "stored \"" << c.stored << "\"";
  }
  ASSERT_TRUE(store.WriteInt("S", "K", -1));
  EXPECT_EQ(ReadFileBytes(file), "[S]\r\nK=-1\r\n");
}

TEST_F(ProfileFixture, BinaryValuesRoundTripAsHexText) {
  std::vector<uint8_t> placement(settings::kPlacementSize);
  // The factor is odd, so the low byte does not repeat within 256 positions, and a swapped or lost
  // byte shows up in the comparison. The first three bytes are then set by hand to pin leading
  // zeros and capital hex digits.
  for (size_t i = 0; i < placement.size(); ++i) placement[i] = static_cast<uint8_t>(i * 37 + 1);
  placement[0] = 0x00;
  placement[1] = 0xFF;
  placement[2] = 0x1F;
  ASSERT_TRUE(WriteSetting(store, settings::kMainDialogPosition, placement));

  const std::string bytes = ReadFileBytes(file);
  EXPECT_NE(bytes.find("Position=00FF1F"), std::string::npos);
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadSetting(store, settings::kMainDialogPosition, back));
  EXPECT_EQ(back, placement);

  // Wrong size for a placement, odd length, a character that is no hex digit: no value.
  const char* bad[] = {"0000", "000", "0G", "P0"};
  for (const char* text : bad) {
    ASSERT_TRUE(store.WriteString("Settings\\Screen\\MainDialog", "Position", text));
    // 0000 is valid hex for two bytes and fails only because a placement must have its fixed size.
    // The other texts fail as hex.
    EXPECT_FALSE(ReadSetting(store, settings::kMainDialogPosition, back)) << text;
    EXPECT_TRUE(back.empty());
  }
  // The text left by the loop is P0, so this shows that GetBinary itself refuses it, without the
  // size check of the setting.
  EXPECT_TRUE(store.GetBinary("Settings\\Screen\\MainDialog", "Position", back) == false);
  // Lower-case digits are accepted on reading, although the store writes capitals.
  ASSERT_TRUE(store.WriteString("X", "Y", "ff00"));
  ASSERT_TRUE(store.GetBinary("x", "y", back));
  EXPECT_EQ(back, (std::vector<uint8_t>{0xFF, 0x00}));
}

TEST_F(ProfileFixture, HandEditedFileSurvivesWritesByteForByte) {
  const std::string original =
      "; station settings, edited by hand\r\n"
      "\r\n"
      "[Settings\\Settings]\r\n"
      "; 0 = reports go to WorkFolderPath\r\n"
      "UseWorkFolder=1\r\n"
      "Unknown Line Without Equals\r\n"
      "  WorkFolderPath = /srv/reports \r\n"
      "\r\n"
      "; next section\r\n"
      "[Settings\\Ports]\r\n"
      "COM3=/dev/ttyUSB0\r\n"
      "[Other]\r\n"
      "x=\xC0\xC1\r\n";  // Windows-1251 letters in a section nobody writes
  WriteFileBytes(file, original);

  // The names are spelled differently from the file on purpose: the value must change in place,
  // not arrive as a second key.
  ASSERT_TRUE(store.WriteInt("settings\\SETTINGS", "usewORKfolder", 0));
  ASSERT_TRUE(store.WriteString("Settings\\Settings", "UseRostestHeader", "1"));
  // This section does not exist yet, so it is appended after [Other], whose bytes must stay as
  // they are.
  ASSERT_TRUE(store.WriteString("Settings\\File", "SaveReportPath", "/home/op"));

  const std::string expected =
      "; station settings, edited by hand\r\n"
      "\r\n"
      "[Settings\\Settings]\r\n"
      "; 0 = reports go to WorkFolderPath\r\n"
      "UseWorkFolder=0\r\n"  // the file's spelling of the key stays
      "Unknown Line Without Equals\r\n"
      "  WorkFolderPath = /srv/reports \r\n"
      "UseRostestHeader=1\r\n"  // after the section's last key
      "\r\n"
      "; next section\r\n"
      "[Settings\\Ports]\r\n"
      "COM3=/dev/ttyUSB0\r\n"
      "[Other]\r\n"
      "x=\xC0\xC1\r\n"
      "\r\n"
      "[Settings\\File]\r\n"
      "SaveReportPath=/home/op\r\n";
  EXPECT_EQ(ReadFileBytes(file), expected);
  // COM3 has an entry in Settings\Ports and gives that device. COM4 has none and falls back to
  // ttyS with the number less one, so 4 becomes /dev/ttyS3.
  EXPECT_EQ(ComPortDevicePath(store, 3), "/dev/ttyUSB0");
  EXPECT_EQ(ComPortDevicePath(store, 4), "/dev/ttyS3");
}

TEST_F(ProfileFixture, FileWithUnixLineEndsAndNoFinalNewlineKeepsItsStyle) {
  WriteFileBytes(file, "[A]\nk=1\n[B]\nz=2");
  // The last line has no line end, so one must be added before the new key; otherwise the result
  // would be z=2n=3. The added ends are bare \n, as in the rest of the file.
  ASSERT_TRUE(store.WriteString("B", "n", "3"));
  ASSERT_TRUE(store.WriteString("A", "k", "4"));
  EXPECT_EQ(ReadFileBytes(file), "[A]\nk=4\n[B]\nz=2\nn=3\n");
}

TEST_F(ProfileFixture, FirstOfDuplicateSectionsAndKeysWins) {
  WriteFileBytes(file, "[A]\r\nk=1\r\nk=2\r\n[a]\r\nk=3\r\nj=4\r\n");
  EXPECT_EQ(store.GetInt("A", "k", 0), 1);
  // Repeated sections are not merged: j stands only in the second [a] and is therefore not found.
  EXPECT_EQ(store.GetInt("A", "j", 0), 0);
  // A write goes to the same line that a read uses, leaving k=2 and the k=3 of the second section
  // alone.
  ASSERT_TRUE(store.WriteInt("A", "k", 9));
  EXPECT_EQ(ReadFileBytes(file), "[A]\r\nk=9\r\nk=2\r\n[a]\r\nk=3\r\nj=4\r\n");
  // Found by fuzzing: a delete took only the first of repeated keys or
  // sections and reported success while the next one was read in its place.
  ASSERT_TRUE(store.DeleteKey("A", "k"));
  EXPECT_FALSE(store.Find("A", "k"));
  // Both [A] and [a] must go, which leaves an empty file. Removing the first alone would bring j=4
  // of the second into view.
  ASSERT_TRUE(store.DeleteSection("a"));
  EXPECT_FALSE(store.Find("A", "j"));
  EXPECT_EQ(ReadFileBytes(file), "");
}

TEST_F(ProfileFixture, WritesThatWouldCorruptTheFileAreRefused) {
  WriteFileBytes(file, "[A]\r\nk=1\r\n");
  EXPECT_FALSE(store.WriteString("A", "k", "1\r\n[Injected]\r\nx=1"));
  EXPECT_FALSE(store.WriteString("A", "a=b", "1"));
  EXPECT_FALSE(store.WriteString("A]", "k", "1"));
  EXPECT_FALSE(store.WriteString("", "k", "1"));
  EXPECT_FALSE(store.WriteString("A", "", "1"));
  // Found by fuzzing: names that would not read back (a comment, a section
  // header, blanks that reading trims) were written and reported as stored.
  for (const char* key : {";k", "[k", " k", "k ", "k\t"})
    EXPECT_FALSE(store.WriteString("A", key, "1")) << key;
  for (const char* section : {" A", "A ", "\tB"})
    EXPECT_FALSE(store.WriteInt(section, "k", 1)) << section;
  EXPECT_EQ(ReadFileBytes(file), "[A]\r\nk=1\r\n");
}

TEST_F(ProfileFixture, DeleteKeyAndSection) {
  WriteFileBytes(file, "[A]\r\nk=1\r\nj=2\r\n[B]\r\nx=1\r\n");
  ASSERT_TRUE(store.DeleteKey("a", "K"));
  ASSERT_TRUE(store.DeleteSection("b"));
  // Deleting what is not there counts as success, since the wanted state already holds.
  ASSERT_TRUE(store.DeleteKey("none", "none"));
  EXPECT_EQ(ReadFileBytes(file), "[A]\r\nj=2\r\n");
}

TEST(ProfileStore, UnwritableOrUnsetFileFailsWithoutTouchingAnything) {
  // A store without a file still answers reads with the caller's default, but it must report that
  // a write was not kept.
  CProfileStore unset;
  EXPECT_EQ(unset.GetInt("A", "k", 7), 7);
  EXPECT_FALSE(unset.WriteInt("A", "k", 1));

  TempDir dir;
  CProfileStore store(dir / "missing-folder" / "settings.ini");
  // The store creates a missing file but not a missing folder, so this write fails and leaves
  // nothing behind.
  EXPECT_FALSE(store.WriteInt("A", "k", 1));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
}

TEST(ProfileStore, SymlinkedFileIsWrittenThroughTheLink) {
  TempDir dir;
  WriteFileBytes(dir / "real.ini", "[A]\r\nk=1\r\n");
  std::filesystem::create_symlink(dir / "real.ini", dir / "settings.ini");
  CProfileStore store(dir / "settings.ini");
  ASSERT_TRUE(store.WriteInt("A", "k", 2));
  // Replacing settings.ini by a new file under that name would turn the link into a plain file and
  // leave real.ini with the old value. Both checks are needed to rule that out.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "settings.ini"));
  EXPECT_EQ(ReadFileBytes(dir / "real.ini"), "[A]\r\nk=2\r\n");
}

// A write changes one line but has to keep all the others. If two threads started from the same
// old content, the later one would drop the other's key. Four threads with 25 keys each leave 100
// keys to be found.
TEST(ProfileStore, ConcurrentWritersLoseNoKey) {
  TempDir dir;
  CProfileStore store(dir / "settings.ini");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 25; ++i) {
        store.WriteInt("Settings\\T" + std::to_string(t), "K" + std::to_string(i), i);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 25; ++i) {
      // The default of -1 is never written, so a lost key cannot pass for a stored 0.
      EXPECT_EQ(store.GetInt("Settings\\T" + std::to_string(t), "K" + std::to_string(i), -1), i);
    }
  }
}

// A file saved by a Linux editor in UTF-8 is read as UTF-8 and stays UTF-8;
// a Windows-1251 file stays Windows-1251 when the program writes to it.
TEST_F(ProfileFixture, EachFileKeepsItsEncoding) {
  struct Case {
    const char* name;
    std::string bytes;     // as the editor saved it
    std::string expected;  // after the write of Engineer\family
  } cases[] = {
      {"utf-8", "[Settings\\Common]\nPoveritelFamily=Петров П.П.\n; комментарий\n",
       "[Settings\\Common]\nPoveritelFamily=Петров П.П.\n; комментарий\n\n"
       "[Settings\\Engineer]\nfamily=Сидоров С.С.\n"},
      {"utf-8 with mark", "\xEF\xBB\xBF[Settings\\Common]\r\nPoveritelFamily=Петров П.П.\r\n",
       "\xEF\xBB\xBF[Settings\\Common]\r\nPoveritelFamily=Петров П.П.\r\n\r\n"
       "[Settings\\Engineer]\r\nfamily=Сидоров С.С.\r\n"},
      {"windows-1251", cp1251::FromUtf8("[Settings\\Common]\r\nPoveritelFamily=Петров П.П.\r\n"),
       cp1251::FromUtf8("[Settings\\Common]\r\nPoveritelFamily=Петров П.П.\r\n\r\n"
                        "[Settings\\Engineer]\r\nfamily=Сидоров С.С.\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(file, c.bytes);
    EXPECT_EQ(ReadSetting(store, settings::kPoveritelFamily), "Петров П.П.");
    // Lookup ignores the case of Cyrillic names in either encoding.
    EXPECT_EQ(store.GetString("SETTINGS\\common", "poveritelfamily"), "Петров П.П.");
    ASSERT_TRUE(WriteSetting(store, settings::kEngineerFamily, "Сидоров С.С."));
    EXPECT_EQ(ReadFileBytes(file), c.expected);
    EXPECT_EQ(ReadSetting(store, settings::kEngineerFamily), "Сидоров С.С.");
  }
}
