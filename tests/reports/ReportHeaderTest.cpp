#include "reports/ReportHeader.h"

#include <gtest/gtest.h>

#include "GoldenPage.h"
#include "RecordBuilder.h"
#include "app/Cp1251.h"
#include "storage/StorageTestSupport.h"

namespace zr3 {
namespace {

// Shared by the load test and the page test: editing this file means updating the expected strings
// below and the golden page too.
const std::filesystem::path kFixture =
    std::filesystem::path(ZR3_SOURCE_DIR) / "tests/fixtures/report-header/set2.ini";

TEST(ReportHeaderTest, DefaultFileIsWrittenOnceWithLineBreaksAsBr) {
  test::TempDir work;
  ReportHeader header;
  header.SetDefaultEquipment();
  ASSERT_EQ(header.Defaults().size(), 4u);
  ASSERT_TRUE(header.WriteDefaultHeaderFile(work.path(), nullptr));
  const auto file = work / "Defaults/set1.ini";
  EXPECT_EQ(ReportHeader::DefaultFilePath(work.path()), file);
  const std::string bytes = test::ReadFileBytes(file);
  const std::string text = cp1251::ToUtf8(bytes);
  // Decoding to UTF-8 and encoding again must give the same bytes, so the searches below can use
  // UTF-8 literals on the decoded text.
  EXPECT_EQ(bytes, cp1251::FromUtf8(text)) << "the file is Windows-1251";
  EXPECT_NE(text.find("[Conditions\\Line1]\r\nName=Стенд ПЛН5 № 720,<BR>рег. № "
                      "3.2.ЮКЛ.0417.2015\r\nValue=(0,025-5,0) мА"),
            std::string::npos)
      << text;
  // No line break of a text reaches the file: every line is a header, a key or empty.
  for (size_t at = 0, end; at < text.size(); at = end + 2) {
    // Each pass takes one line and steps over its two-byte CR LF. The last line needs its CR LF as
    // well, otherwise the search returns npos and the test stops here.
    end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(at, end - at);
    // A raw line break inside a value would leave its second half as a line of its own, which
    // matches none of these beginnings.
    EXPECT_TRUE(line.empty() || line[0] == '[' || line.rfind("Name=", 0) == 0 ||
                line.rfind("Value=", 0) == 0)
        << line;
  }
  const size_t l1 = text.find("[Conditions\\Line1]"), l4 = text.find("[Conditions\\Line4]");
  EXPECT_LT(l1, text.find("[Conditions\\Line2]"));
  EXPECT_LT(text.find("[Conditions\\Line3]"), l4);

  // Read back it gives the defaults again.
  ReportHeader back;
  ASSERT_TRUE(back.Load(true, file, nullptr));
  ASSERT_EQ(back.Equipment().size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    // Equality with the in-memory defaults also shows that Load turns each <BR> back into the line
    // break it stood for.
    EXPECT_EQ(back.Equipment()[i].name, header.Defaults()[i].name) << i;
    EXPECT_EQ(back.Equipment()[i].characteristics, header.Defaults()[i].characteristics) << i;
  }

  // An existing set1.ini is never rewritten; a deleted one comes back.
  test::WriteFileBytes(file, "[Conditions\\Line1]\r\nName=own\r\n");
  // Finding the file already there counts as success, so the call returns true although it writes
  // nothing.
  ASSERT_TRUE(header.WriteDefaultHeaderFile(work.path(), nullptr));
  EXPECT_EQ(test::ReadFileBytes(file), "[Conditions\\Line1]\r\nName=own\r\n");
  std::filesystem::remove(file);
  ASSERT_TRUE(header.WriteDefaultHeaderFile(work.path(), nullptr));
  EXPECT_EQ(test::ReadFileBytes(file), bytes);
}

TEST(ReportHeaderTest, DefaultsFolderThatCannotBeMadeIsReported) {
  test::TempDir work;
  // A plain file holding the folder's name makes creating the folder fail without relying on
  // access rights.
  test::WriteFileBytes(work / "Defaults", "a file where the folder should be");
  ReportHeader header;
  header.SetDefaultEquipment();
  test::RecordingReporter reporter;
  EXPECT_FALSE(header.WriteDefaultHeaderFile(work.path(), &reporter));
  ASSERT_EQ(reporter.boxes.size(), 1u);
  EXPECT_EQ(reporter.boxes[0].caption, "Информация");
  EXPECT_EQ(reporter.boxes[0].style, mb::kOk | mb::kIconError);
  EXPECT_FALSE(reporter.boxes[0].text.empty());
}

TEST(ReportHeaderTest, LoadReadsFourLinesOnlyWhenTheHeaderIsUsed) {
  ReportHeader header;
  test::RecordingReporter reporter;
  // Off: nothing read, nothing said.
  EXPECT_TRUE(header.Load(false, kFixture, &reporter));
  EXPECT_TRUE(header.Equipment().empty());
  EXPECT_TRUE(reporter.boxes.empty());

  ASSERT_TRUE(header.Load(true, kFixture, &reporter));
  const EquipmentList& e = header.Equipment();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].name, "Стенд ПЛН5 № 815,\r\nрег. № 3.2.ЮКЛ.0520.2019");
  EXPECT_EQ(e[0].characteristics, "(0,025-20,0) мА ПГ ± 0,003 мА\r\n(51,0-141,2) Ом ПГ ± 0,015 Ом");
  EXPECT_EQ(e[2].characteristics, "(810…1050) гПа ПГ ± 2 гПа");  // quotes dropped
  EXPECT_EQ(e[3].name, "Секундомер СОСпр-2б № 0071");
  EXPECT_EQ(e[3].characteristics, "");  // missing key

  // A missing file is reported and the list keeps what it held.
  EXPECT_FALSE(header.Load(true, "/no/such/set9.ini", &reporter));
  ASSERT_EQ(reporter.boxes.size(), 1u);
  EXPECT_EQ(reporter.boxes[0].text,
            "Файл описания заголовка отчета не найден (/no/such/set9.ini)!");
  EXPECT_EQ(reporter.boxes[0].style, mb::kOk | mb::kIconError);
  EXPECT_EQ(header.Equipment().size(), 4u);
}

TEST(ReportHeaderTest, LongValuesAreCutToTheReaderBuffer) {
  test::TempDir dir;
  const std::string longValue(1500, 'x');
  test::WriteFileBytes(dir / "h.ini", "[Conditions\\Line1]\r\nName=" + longValue + "\r\n");
  ReportHeader header;
  ASSERT_TRUE(header.Load(true, dir / "h.ini", nullptr));
  // 1023 characters are what a 1024-character buffer holds beside its terminating zero. The file
  // has only Line1, and Load still succeeds with the other lines absent.
  EXPECT_EQ(header.Equipment()[0].name.size(), 1023u);
}

// The protocol page carries the equipment lines of the header file.
TEST(ReportHeaderTest, ProtocolPageWithEquipmentLinesOfTheFile) {
  ReportHeader header;
  ASSERT_TRUE(header.Load(true, kFixture, nullptr));
  // The builder converts to a ResultsRecord here. Serial and verifier are set explicitly because
  // the page is compared with a stored one, so its input must stay fixed.
  const ResultsRecord record =
      test::RecordBuilder(3, 0x0500).Serial(23000417).Verifier("Сидорова А.В.");
  const std::string page = BuildProtocolDocument({record}, header.Equipment(), true);
  // Checked apart from the golden page so that a lost equipment line or an unconverted line break
  // is named directly, not buried in a whole-page difference.
  EXPECT_NE(page.find("Стенд ПЛН5 № 815,<BR>рег. № 3.2.ЮКЛ.0520.2019"), std::string::npos);
  test::ExpectGoldenPage("protocol_header_file_equipment.htm", page);
}

}  // namespace
}  // namespace zr3
