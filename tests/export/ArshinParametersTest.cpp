#include "export/ArshinParameters.h"

#include <gtest/gtest.h>

#include "app/Cp1251.h"
#include "support/TestSupport.h"

namespace zr3 {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in zr3 itself; inside the
// unnamed namespace it would not be found and failures would print raw bytes.
void PrintTo(const ArshinInstrument& mi, std::ostream* os) {
  *os << "(" << mi.mi << ", " << mi.typeNumber << ", " << mi.manufactureNumber << ", "
      << mi.inventoryNumber << ")";
}

namespace {

// The parser fills an existing object, so each call starts from a fresh one and a key that is
// absent stays empty.
ArshinParameters Parse(const std::string& text) {
  ArshinParameters p;
  ParseArshinParameters(text, p);
  return p;
}

// A key counts only when "=[" follows it directly. That keeps ORGANIZATION_WORK from matching
// inside ORGANIZATION_WORK_CODE=[ and makes a blank before the equals sign spoil the token.
TEST(ArshinParameters, SingleKeys) {
  struct Case {
    const char* name;
    std::string text;
    // A pointer to member lets each row name the field it checks.
    std::string ArshinParameters::*member;
    std::string expected;
  } cases[] = {
      {"at the start of a line", "ORGANIZATION_WORK=[ООО Альфа]\r\n",
       &ArshinParameters::organizationWork, "ООО Альфа"},
      {"after other text", "код: ORGANIZATION_WORK_CODE=[ВЮА]\r\n",
       &ArshinParameters::organizationWorkCode, "ВЮА"},
      {"a key that is the start of a longer one",
       "ORGANIZATION_WORK_CODE=[ВЮА] ORGANIZATION_WORK=[Альфа]\r\n",
       &ArshinParameters::organizationWork, "Альфа"},
      {"given again later replaces", "METHODIC_NEW=[a]\r\nMETHODIC_NEW=[b]\r\n",
       &ArshinParameters::methodicNew, "b"},
      {"twice on one line: the later wins", "METHODIC_NEW=[a] METHODIC_NEW=[b]\r\n",
       &ArshinParameters::methodicNew, "b"},
      {"without a closing bracket it is absent", "METHODIC_NEW=[a\r\n",
       &ArshinParameters::methodicNew, ""},
      {"glued to the previous token", "REGISTER_NUMBER_OLD=[1]REGISTER_NUMBER_NEW=[2]\r\n",
       &ArshinParameters::registerNumberNew, "2"},
      {"a key not followed by =[ is no token", "CERTIFICATE_NUMBER_WORK =[x]\r\n",
       &ArshinParameters::certificateNumberWork, ""},
      {"the last line may lack its end", "CERTIFICATE_NUMBER_WORK=[RA.RU.1]",
       &ArshinParameters::certificateNumberWork, "RA.RU.1"},
      {"an empty value", "REGISTER_NUMBER_WORK=[]\r\n", &ArshinParameters::registerNumberWork, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text).*(c.member), c.expected) << c.name;
}

// A line yields one instrument per MI, and a sub-key goes to the first MI of its line. In the line
// with C and E, the type number F stands after E but lands in C, leaving E with its name only. A
// line with a sub-key and no MI adds no instrument.
TEST(ArshinParameters, RepeatableKeys) {
  const ArshinParameters p = Parse(
      "METROLOGIST_LASTNAME=[Иванов И.И.] METROLOGIST_LASTNAME=[Петров П.П.]\r\n"
      "MIETA_NUMBER=[3.1] MIETA_NUMBER=[3.2]\r\n"
      "MI=[Калибратор] MI_TYPENUM=[12345-06] MI_MANUFACTURENUM=[001]\r\n"
      "MI=[A] MI_TYPENUM=[B]\r\n"
      "MI=[C] MI_INVENTOTYNUM=[D] MI=[E] MI_TYPENUM=[F]\r\n"
      "MI_TYPENUM=[orphan]\r\n");
  EXPECT_EQ(p.metrologists, (std::vector<std::string>{"Иванов И.И.", "Петров П.П."}));
  EXPECT_EQ(p.referenceStandards, (std::vector<std::string>{"3.1", "3.2"}));
  EXPECT_EQ(p.instruments, (std::vector<ArshinInstrument>{{"Калибратор", "12345-06", "001", ""},
                                                          {"A", "B", "", ""},
                                                          // Sub-keys are taken from the line, not
                                                          // from behind their MI.
                                                          {"C", "F", "", "D"},
                                                          {"E", "", "", ""}}));
}

TEST(ArshinParameters, FileIsWindows1251AndAMissingFileLeavesAllEmpty) {
  test::TempDir dir;
  std::string text;
  for (int i = 1; i <= 11; ++i) text += "MIETA_NUMBER=[N" + std::to_string(i) + "]\r\n";
  text += "ORGANIZATION_WORK=[ООО «Поверка»]\r\n";
  // Written as Windows-1251, so a loader that took the bytes for UTF-8 would not return the
  // Cyrillic name and its quotation marks.
  test::WriteFileBytes(dir / "arshin_params.txt", cp1251::FromUtf8(text));
  const ArshinParameters p = LoadArshinParameters(dir / "arshin_params.txt");
  EXPECT_EQ(p.organizationWork, "ООО «Поверка»");
  EXPECT_EQ(p.referenceStandards.size(), 11u);  // all are kept; items take ten

  // A missing file is no error: the result equals a default object.
  EXPECT_EQ(LoadArshinParameters(dir / "missing.txt"), ArshinParameters{});
}

// The same file as any editor may save it reads the same.
TEST(ArshinParameters, LineEndsAndEncodingsReadTheSame) {
  const std::string utf8 =
      "ORGANIZATION_WORK=[ООО «Альфа»]\r\n"
      "ORGANIZATION_WORK_CODE=[ВЮА]\r\n"
      "REGISTER_NUMBER_NEW=[61127-17]\r\n"
      "METROLOGIST_LASTNAME=[Иванов И.И.]\r\n"
      "MI=[Калибратор] MI_TYPENUM=[12345-06] MI_MANUFACTURENUM=[001]\r\n"
      "MIETA_NUMBER=[3.2.ВЮА.0012.2019]";
  ArshinParameters want;
  ParseArshinParameters(utf8, want);
  ASSERT_EQ(want.organizationWorkCode, "ВЮА");
  ASSERT_EQ(want.instruments.size(), 1u);
  auto lf = [](std::string s) {
    for (size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"Windows-1251, CRLF", cp1251::FromUtf8(utf8)},
      {"Windows-1251, LF", cp1251::FromUtf8(lf(utf8))},
      {"UTF-8, LF", lf(utf8)},
      {"UTF-8 with its mark, CRLF", "\xEF\xBB\xBF" + utf8},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    test::WriteFileBytes(dir / "arshin_params.txt", c.bytes);
    std::vector<std::string> problems;
    EXPECT_EQ(LoadArshinParameters(dir / "arshin_params.txt", &problems), want) << c.name;
    EXPECT_TRUE(problems.empty()) << c.name << ": " << problems.front();
  }
}

TEST(ArshinParameters, UnreadableLinesAreNamedAndTheOthersRead) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string problem;
  } cases[] = {
      {"a zero byte",
       cp1251::FromUtf8("METHODIC_NEW=[МП]\r\nMETHODIC_OLD=[a") + std::string(1, '\0') +
           "b]\r\nCERTIFICATE_NUMBER_WORK=[RA]\r\n",
       "arshin_params.txt, строка 2: нулевой байт, строка пропущена"},
      {"a control character",
       cp1251::FromUtf8("METHODIC_NEW=[МП]\nMETHODIC_OLD=[a\x01]\nCERTIFICATE_NUMBER_WORK=[RA]\n"),
       "arshin_params.txt, строка 2: управляющий символ 01, строка пропущена"},
      {"a line of a UTF-8 file that is not UTF-8",
       "\xEF\xBB\xBFMETHODIC_NEW=[МП]\nMETHODIC_OLD=[\xC0\xC1]\nCERTIFICATE_NUMBER_WORK=[RA]\n",
       "arshin_params.txt, строка 2: строка не в кодировке UTF-8, как остальной файл, строка пропущена"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    test::WriteFileBytes(dir / "arshin_params.txt", c.bytes);
    std::vector<std::string> problems;
    const ArshinParameters p = LoadArshinParameters(dir / "arshin_params.txt", &problems);
    EXPECT_EQ(problems, (std::vector<std::string>{c.problem})) << c.name;
    EXPECT_EQ(p.methodicNew, "МП") << c.name;
    EXPECT_EQ(p.methodicOld, "") << c.name;
    EXPECT_EQ(p.certificateNumberWork, "RA") << c.name << ": read past the bad line";
  }
}

}  // namespace
}  // namespace zr3
