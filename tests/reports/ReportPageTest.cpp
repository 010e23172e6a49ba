#include "reports/ReportPage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "GoldenPage.h"

namespace zr3 {
namespace {

struct FormatCase {
  double value;
  int decimals;
  int width;
  bool padRight;
  const char* expected;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(FormatValueTest, Cases) {
  const FormatCase cases[] = {
      // Trailing zeros go, the digit after the point stays.
      {32.0, 3, 10, false, "32.0"},
      {66.539, 3, 10, false, "66.539"},
      {0.2589, 4, 10, false, "0.2589"},
      {1.5, 2, 10, false, "1.5"},
      {0.0, 3, 10, false, "0.0"},
      {12.0, 0, 10, false, "12"},
      // Without a point no zero is dropped: 120 must not become 12.
      {120.0, 0, 10, false, "120"},
      {-1.25, 3, 10, false, "-1.25"},
      {-0.5, 4, 10, false, "-0.5"},
      {66.63800048828125, 3, 10, false, "66.638"},  // a float widened to double
      // No value: hyphens, at most three, cut to the width, padded on request.
      {kNaN, 3, 10, false, "---"},
      {kNaN, 3, 2, false, "--"},
      {kNaN, 3, 10, true, "---       "},
      {kInf, 3, 10, false, "---"},
      {-kInf, 3, 10, false, "---"},
      {std::ldexp(1.0, 1017), 3, 10, false, "---"},
      {-std::ldexp(1.0, 1017), 3, 10, false, "---"},
      // Just below 2^1017 is a number: far too wide, so cut with ">".
      {std::ldexp(1.0, 1016), 3, 10, false, "702223880>"},
      // Too long: rounded at the cut.
      {66.5396, 4, 6, false, "66.540"},
      {66.5394, 4, 6, false, "66.539"},
      {-66.5396, 4, 6, false, "-66.54"},
      {99.996, 3, 5, false, "100.0"},
      {0.1, 20, 10, false, "0.100000"},
      // Integer part wider than the field: exactly width characters, ">" last.
      {123456.789, 3, 5, false, "1234>"},
      {-123456.789, 3, 5, false, "-123>"},
      {123456789012.0, 0, 10, false, "123456789>"},
      {12345.6, 1, 5, false, "12346"},
      // Rounding that carries into a sixth integer digit no longer fits.
      {99999.7, 1, 5, false, "1000>"},
      // Width 0 leaves nothing, whatever the value.
      {1.5, 3, 0, false, ""},
      {123.0, 3, 0, true, ""},
      {kNaN, 3, 0, true, ""},
      // Pad-right fills to the width; a text that fills it gets nothing.
      {1.5, 3, 8, true, "1.5     "},
      {2.125, 3, 5, true, "2.125"},
      {32.0, 3, 10, true, "32.0      "},
      // Decimals and width are taken modulo 256.
      {1.25, 258, 10, false, "1.25"},
      {1.5, 3, 256 + 4, true, "1.5 "},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(FormatValue(c.value, c.decimals, c.width, c.padRight), c.expected)
        << "value " << c.value << " decimals " << c.decimals << " width " << c.width
        << (c.padRight ? " pad" : "");
  }
}

// The frame of a one-line notice page, spelled out byte for byte.
TEST(AssemblePageTest, EmptyStyleListFrame) {
  const std::string expected =
      "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"\r\n"
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\r\n"
      "xmlns=\"http://www.w3.org/TR/REC-html40\">\r\n"
      "\r\n"
      "\r\n"
      "<HEAD>\r\n"
      "<meta http-equiv=Content-Type content=\"text/html; charset=windows-1251\">\r\n"
      "<meta name=ProgId content=Excel.Sheet>\r\n"
      "<meta name=Generator content=\"Microsoft Excel 9\">\r\n"
      "<TITLE>Отчет</TITLE>\r\n"
      "\r\n"
      "\r\n"
      "<style>\r\n"
      "<!--table\r\n"
      "{mso-displayed-decimal-separator:\"\\.\";\r\n"
      "mso-displayed-thousand-separator:;}\r\n"
      "@page\r\n"
      "{margin:.98in .79in .98in .79in;\r\n"
      "mso-header-margin:.5in;\r\n"
      "mso-footer-margin:.5in;\r\n"
      "}\r\n"
      "-->\r\n"
      "\r\n"
      "\t\r\n"
      "</style>\r\n"
      "\r\n"
      "<!--<STYLE [TYPE=\"text/css\"]>\r\n"
      "</STYLE>-->\r\n"
      "\r\n"
      "<!--[if gte mso 9]><xml>\r\n"
      "<x:ExcelWorkbook>\r\n"
      "<x:ExcelWorksheets>\r\n"
      "<x:ExcelWorksheet>\r\n"
      "<x:Name>xls</x:Name>\r\n"
      "<x:WorksheetOptions>\r\n"
      "<x:Print>\r\n"
      "<x:ValidPrinterInfo/>\r\n"
      "<x:PaperSizeIndex>9</x:PaperSizeIndex>\r\n"
      "<x:Scale>100</x:Scale>\r\n"
      "<x:HorizontalResolution>1200</x:HorizontalResolution>\r\n"
      "<x:VerticalResolution>1200</x:VerticalResolution>\r\n"
      "</x:Print>\r\n"
      "<x:PageBreakZoom>60</x:PageBreakZoom>\r\n"
      "<x:Selected/>\r\n"
      "<x:DoNotDisplayGridlines/>\r\n"
      "<x:Panes>\r\n"
      "<x:Pane>\r\n"
      "<x:Number>3</x:Number>\r\n"
      "<x:ActiveRow>30</x:ActiveRow>\r\n"
      "<x:ActiveCol>4</x:ActiveCol>\r\n"
      "</x:Pane>\r\n"
      "</x:Panes>\r\n"
      "<x:ProtectContents>False</x:ProtectContents>\r\n"
      "<x:ProtectObjects>False</x:ProtectObjects>\r\n"
      "<x:ProtectScenarios>False</x:ProtectScenarios>\r\n"
      "</x:WorksheetOptions>\r\n"
      "</x:ExcelWorksheet>\r\n"
      "</x:ExcelWorksheets>\r\n"
      "<x:WindowHeight>8835</x:WindowHeight>\r\n"
      "<x:WindowWidth>15180</x:WindowWidth>\r\n"
      "<x:WindowTopX>120</x:WindowTopX>\r\n"
      "<x:WindowTopY>105</x:WindowTopY>\r\n"
      "<x:ProtectStructure>False</x:ProtectStructure>\r\n"
      "<x:ProtectWindows>False</x:ProtectWindows>\r\n"
      "</x:ExcelWorkbook>\r\n"
      "</xml><![endif]-->\r\n"
      "</HEAD>\r\n"
      "\t\r\n"
      "<BODY>\r\n"
      "\r\n"
      "\r\n"
      "Notice\r\n"
      "</BODY>\r\n"
      "</HTML>";
  PageParams params;  // portrait, scale "100", no style lines
  EXPECT_EQ(AssemblePage("Notice", params), expected);
}

TEST(AssemblePageTest, OrientationAndScalePlaceholders) {
  PageParams params;
  params.landscape = 1;
  params.scale = "75";
  const std::string page = AssemblePage("", params);
  EXPECT_NE(page.find("mso-footer-margin:.5in;\r\nmso-page-orientation:landscape;}\r\n"),
            std::string::npos);
  EXPECT_NE(page.find("<x:Scale>75</x:Scale>"), std::string::npos);
  EXPECT_EQ(page.find("##"), std::string::npos);
}

TEST(AssemblePageTest, StyleLinesStandBetweenHeadAndTail) {
  PageParams params;
  params.styleLines = {"a {x: 1;}", "b {y: 2;}"};
  const std::string page = AssemblePage("B", params);
  EXPECT_NE(page.find("-->\r\n\r\n\r\na {x: 1;}\r\nb {y: 2;}\r\n\t\r\n</style>"),
            std::string::npos);
}

TEST(BuildStyleSheetTest, SizesAndFamilyGoIntoTheirRules) {
  const ReportStyle style;
  const std::vector<std::string> rules = BuildStyleSheet(style);
  ASSERT_EQ(rules.size(), 46u);
  EXPECT_EQ(rules[2],
            "table th.smallalignleft {font-size: 7pt; font-family: 'Courier New CYR'; "
            "text-align: left;}");
  EXPECT_EQ(rules[44], "pre {font-size: 8pt; font-family: 'Courier New CYR';}");
  // Repeated rules are kept where they stand.
  EXPECT_EQ(rules[20], rules[17]);
  EXPECT_EQ(rules[22], rules[19]);
  EXPECT_EQ(rules[40], rules[35]);
}

// The frame with the protocol style sheet, as the page is written.
TEST(AssemblePageTest, ProtocolStyleListFrameGolden) {
  PageParams params;
  params.styleLines = BuildStyleSheet(ReportStyle());
  test::ExpectGoldenPage("frame_protocol_styles.htm", AssemblePage("", params));
}

}  // namespace
}  // namespace zr3

namespace zr3 {
namespace {

// The store-failure notice: the body in the frame with no style rules.
TEST(NoticePageTest, BodyInTheEmptyStyleListFrame) {
  const std::string text = "Не удалось выполнить сохранение в БД Access!";
  const std::string page = NoticePage(text);
  EXPECT_EQ(page, AssemblePage("<PRE>" + text + "</PRE>", PageParams{}));
  EXPECT_EQ(page.find("table th"), std::string::npos);
  EXPECT_NE(page.find("-->\r\n\r\n\t\r\n</style>"), std::string::npos);  // no blank line added
}

TEST(HtmlEscapeTest, MarkupCharactersBecomeReferences) {
  const std::pair<const char*, const char*> cases[] = {
      {"Иванов И.И.", "Иванов И.И."},
      {"<b>Петров</b>", "&lt;b&gt;Петров&lt;/b&gt;"},
      {"О'Нил & \"Ко\"", "О&#39;Нил &amp; &quot;Ко&quot;"},
      {"&nbsp;", "&amp;nbsp;"},
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(HtmlEscape(text), want) << text;
}

}  // namespace
}  // namespace zr3
