// arshin_params.txt as the station writes it: the first start's commented
// template, the file of the parameters dialog read back unchanged, and the
// checks of what the registry's schema demands.
#include "export/ArshinParametersFile.h"

#include <gtest/gtest.h>

#include "app/Cp1251.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

ArshinParameters Sound() {
  ArshinParameters p;
  p.organizationWork = "ООО «Поверка & К»";
  p.organizationWorkCode = "ВЮА";
  p.certificateNumberWork = "RA.RU.311234";
  p.registerNumberOld = "40312-11";
  p.registerNumberNew = "61127-17";
  p.methodicOld = "МП 40312-11";
  p.methodicNew = "МП 2550-0123-2017";
  p.organizationNew = "не используется";
  p.metrologists = {"Иванов И.И.", "Петров П.П."};
  p.referenceStandards = {"3.2.ВЮА.0012.2019"};
  p.instruments = {{"Калибратор", "12345-06", "001", ""}, {"Термометр", "555-01", "", "ИНВ-7"}};
  return p;
}

TEST(ArshinParametersFile, TheFirstStartTemplateReadsAsEmptyAndIsWrittenOnce) {
  ArshinParameters p;
  ParseArshinParameters(ArshinParametersTemplate(), p);
  EXPECT_EQ(p, ArshinParameters{});
  // Comment lines hold no bracket, so nothing in them can become a key.
  const std::string t = ArshinParametersTemplate();
  for (size_t start = 0, end; start < t.size(); start = end + 2) {
    end = t.find("\r\n", start);
    const std::string line = t.substr(start, end - start);
    if (!line.empty() && line[0] == '#')
      EXPECT_EQ(line.find_first_of("[]"), std::string::npos) << line;
  }
  test::TempDir dir;
  const auto path = dir / "arshin_params.txt";
  ASSERT_TRUE(EnsureArshinParametersFile(path));
  EXPECT_EQ(test::ReadFileBytes(path), cp1251::FromUtf8(t));
  test::WriteFileBytes(path, "kept");
  ASSERT_TRUE(EnsureArshinParametersFile(path));
  EXPECT_EQ(test::ReadFileBytes(path), "kept");
}

TEST(ArshinParametersFile, WhatTheDialogWritesIsWhatTheParserReads) {
  test::TempDir dir;
  const auto path = dir / "arshin_params.txt";
  for (const std::string& before :
       {std::string(),
        cp1251::FromUtf8("# мой комментарий\r\nMETHODIC_NEW=[старая]\r\nNOTE_OF_MINE=[x]\r\n"),
        std::string("\xEF\xBB\xBF# мой комментарий\nMETHODIC_NEW=[старая]\nNOTE_OF_MINE=[x]\n")}) {
    test::WriteFileBytes(path, before);
    std::string error;
    ASSERT_TRUE(SaveArshinParameters(path, Sound(), &error)) << error;
    std::vector<std::string> problems;
    EXPECT_EQ(LoadArshinParameters(path, &problems), Sound());
    EXPECT_TRUE(problems.empty());
    const std::string text = cp1251::ToUtf8(test::ReadFileBytes(path));
    EXPECT_EQ(cp1251::FromUtf8(text), test::ReadFileBytes(path)) << "Windows-1251 on disk";
    EXPECT_EQ(text.find("старая"), std::string::npos);
    EXPECT_NE(text.find("MI=[Термометр] MI_TYPENUM=[555-01] MI_INVENTOTYNUM=[ИНВ-7]\r\n"),
              std::string::npos)
        << text;
    if (!before.empty()) {
      // The lines it does not know stay, in their place.
      EXPECT_EQ(text.rfind("# мой комментарий\r\n", 0), 0u) << text;
      EXPECT_NE(text.find("\r\nNOTE_OF_MINE=[x]\r\n"), std::string::npos) << text;
    }
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at)
      EXPECT_EQ(text[at - 1], '\r');
  }
}

TEST(ArshinParametersFile, ChecksOfWhatTheSchemaDemands) {
  EXPECT_TRUE(CheckArshinParameters(Sound()).empty());
  struct Case {
    const char* name;
    void (*change)(ArshinParameters&);
    const char* problem;
  } cases[] = {
      {"latin cipher", [](ArshinParameters& p) { p.organizationWorkCode = "ABC"; },
       "Знак поверителя: одна-три заглавные русские буквы"},
      {"four letters", [](ArshinParameters& p) { p.organizationWorkCode = "ВЮАБ"; },
       "Знак поверителя: одна-три заглавные русские буквы"},
      {"small letters", [](ArshinParameters& p) { p.organizationWorkCode = "вюа"; },
       "Знак поверителя: одна-три заглавные русские буквы"},
      {"register number without its year",
       [](ArshinParameters& p) { p.registerNumberNew = "61127"; },
       "Номер в реестре: цифры, дефис и две цифры года, например 61127-17"},
      {"register number with a four-digit year",
       [](ArshinParameters& p) { p.registerNumberOld = "40312-2011"; },
       "Номер в реестре (VUD): цифры, дефис и две цифры года, например 61127-17"},
      {"a bracket in a name",
       [](ArshinParameters& p) { p.metrologists[1] = "Петров] SIGN_CIPHER=[Я"; },
       "Поверитель: скобки [ ] и переводы строки не допускаются"},
      {"a reference standard too long",
       [](ArshinParameters& p) { p.referenceStandards[0] = std::string(33, '1'); },
       "Эталон: длиннее 32 знаков"},
      {"no means",
       [](ArshinParameters& p) {
         p.referenceStandards.clear();
         p.instruments.clear();
       },
       "Эталоны и средства измерений: нужен хотя бы один эталон или средство измерений"},
      {"instrument without a number",
       [](ArshinParameters& p) { p.instruments[0].manufactureNumber.clear(); },
       "Средство измерений «Калибратор»: нужен заводской или инвентарный номер"},
      {"no methodology", [](ArshinParameters& p) { p.methodicNew.clear(); },
       "Методика поверки: не заполнено"},
  };
  for (const Case& c : cases) {
    ArshinParameters p = Sound();
    c.change(p);
    EXPECT_EQ(CheckArshinParameters(p), (std::vector<std::string>{c.problem})) << c.name;
  }
}

}  // namespace
}  // namespace zr3
