#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/Cp1251.h"
#include "printing/Register.h"
#include "reports/PdfConversion.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

TEST(Register, ReplaceOrAppendBySerial) {
  test::TempDir dir;
  EXPECT_TRUE(UpdateRegister(dir.path(), "ЗР3-02М", "21005678", "01.03.2021"));
  EXPECT_TRUE(UpdateRegister(dir.path(), "ЗР3-04", "21005679", "01.03.2021"));
  EXPECT_TRUE(UpdateRegister(dir.path(), "ЗР3-02М", "21005678", "15.03.2021"));
  EXPECT_EQ(test::ReadFileBytes(dir / "register.xls"),
            cp1251::FromUtf8("ЗР3-02М\t21005678\t15.03.2021\t\r\nЗР3-04\t21005679\t01.03.2021\t\r\n"));
  // Rows written by hand with fewer fields are kept and can be replaced.
  test::WriteFileBytes(dir / "register.xls", "A\t1\r\nB\r\n\r\n");
  EXPECT_TRUE(UpdateRegister(dir.path(), "C", "1", "d"));
  EXPECT_EQ(test::ReadFileBytes(dir / "register.xls"), "C\t1\td\t\r\nB\t\t\t\r\n");
  // A folder that does not exist: nothing written, nothing shown.
  EXPECT_FALSE(UpdateRegister(dir / "missing", "A", "1", "d"));
}

TEST(PdfConversion, TemporaryNamesAndMissingConverters) {
  test::TempDir temp, work;
  PdfConversion none({}, {}, temp.path());
  EXPECT_EQ(none.UniqueTempName("x", "pdf"), temp / "x.pdf");
  test::WriteFileBytes(temp / "x.pdf", "");
  test::WriteFileBytes(temp / "x(1).pdf", "");
  EXPECT_EQ(none.UniqueTempName("x", "pdf"), temp / "x(2).pdf");

  // Without converters nothing happens to the destination.
  test::WriteFileBytes(work / "in.htm", "<p>x</p>");
  test::WriteFileBytes(work / "out.pdf", "old");
  EXPECT_FALSE(none.ConvertToPdf(PdfSource::kHtml, work / "in.htm", work / "out.pdf"));
  EXPECT_EQ(test::ReadFileBytes(work / "out.pdf"), "old");

  // A stand-in image converter: only kind 1 works, temporary files are removed,
  // and two conversions use different temporary names.
  const fs::path script = work / "conv.sh";
  test::WriteFileBytes(script, "#!/bin/sh\necho \"$1\" > \"$2\"\n");
  ::chmod(script.c_str(), 0755);
  PdfConversion image({}, script, temp.path());
  EXPECT_FALSE(image.ConvertToPdf(PdfSource::kHtml, work / "in.htm", work / "a.pdf"));
  EXPECT_TRUE(image.ConvertToPdf(PdfSource::kBitmap, work / "in.htm", work / "a.pdf"));
  EXPECT_TRUE(image.ConvertToPdf(PdfSource::kBitmap, work / "in.htm", work / "b.pdf"));
  EXPECT_NE(test::ReadFileBytes(work / "a.pdf"), test::ReadFileBytes(work / "b.pdf"));
  EXPECT_NE(test::ReadFileBytes(work / "a.pdf").find(".bmp"), std::string::npos);
  size_t left = 0;
  for (const auto& e : fs::directory_iterator(temp.path())) left += e.path().filename() != "x.pdf" && e.path().filename() != "x(1).pdf";
  EXPECT_EQ(left, 0u);
  // A source that does not exist: no destination.
  EXPECT_FALSE(image.ConvertToPdf(PdfSource::kBitmap, work / "missing.bmp", work / "c.pdf"));
  EXPECT_FALSE(fs::exists(work / "c.pdf"));
}

TEST(PdfConversion, FindsConvertersInTheProgramFolderFirst) {
  test::TempDir home;
  fs::create_directories(home / "Service/PDF");
  const fs::path own = home / "Service/PDF/IMAGEtoPDFConverter";
  test::WriteFileBytes(own, "#!/bin/sh\n");
  ::chmod(own.c_str(), 0755);
  const PdfConversion found = PdfConversion::FindConverters(home.path());
  EXPECT_EQ(found.ImageConverter(), own);
  EXPECT_TRUE(found.HtmlConverter().empty());  // the test program's folder holds none either
  // A file that is not executable does not count.
  ::chmod(own.c_str(), 0644);
  EXPECT_TRUE(PdfConversion::FindConverters(home.path()).ImageConverter().empty());
}

}  // namespace
}  // namespace zr3
