#include <gtest/gtest.h>

#include "app/Cp1251.h"

using namespace zr3;

TEST(Cp1251, RoundTripsEveryByte) {
  std::string all;
  // Includes 0x98, to which Windows-1251 assigns no character; it has to survive the round trip as
  // well.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(cp1251::FromUtf8(cp1251::ToUtf8(all)), all);
}

TEST(Cp1251, KnownLetters) {
  EXPECT_EQ(cp1251::FromUtf8("ГОДЕН"), "\xC3\xCE\xC4\xC5\xCD");
  EXPECT_EQ(cp1251::FromUtf8("Ёё№"), "\xA8\xB8\xB9");
  EXPECT_EQ(cp1251::ToUtf8("\xCD\xC5 \xC3\xCE\xC4\xC5\xCD"), "НЕ ГОДЕН");
}

TEST(Cp1251, UnmappableAndMalformedBecomeQuestionMarks) {
  EXPECT_EQ(cp1251::FromUtf8("a\xE2\x82\xBD"
                             "b"),
            "a?b");  // rouble sign has no byte
  EXPECT_EQ(cp1251::FromUtf8("a\xFF"
                             "b"),
            "a?b");
  EXPECT_EQ(cp1251::FromUtf8("\xD0"), "?");  // truncated sequence
  EXPECT_FALSE(cp1251::IsRepresentable("€₽"));
  EXPECT_TRUE(cp1251::IsRepresentable("€ Привет"));
}

TEST(Cp1251, RefusalNamesTheFirstCharacterThatCannotBeWritten) {
  struct Case {
    const char* text;
    const char* refusal;  // empty: accepted
  } cases[] = {
      {"Иванов И.И. ё № €", ""},
      {"", ""},
      {"Müller", "символ «ü» (U+00FC) нельзя записать в кодировке Windows-1251"},
      {"Петров \xF0\x9F\x98\x80 и ü",
       "символ «\xF0\x9F\x98\x80» (U+1F600) нельзя записать в кодировке Windows-1251"},
      {"Сидоров\xFF", "символ «\xEF\xBF\xBD» (U+FFFD) нельзя записать в кодировке Windows-1251"},
  };
  for (const Case& c : cases) EXPECT_EQ(cp1251::RefusalText(c.text), c.refusal) << c.text;
}

TEST(Cp1251, LimitsCountCharacters) {
  // Seven letters, though 14 bytes in UTF-8.
  EXPECT_EQ(cp1251::CharCount("Поверка"), 7u);
  EXPECT_EQ(cp1251::TruncateChars("Поверка", 3), "Пов");
  EXPECT_EQ(cp1251::TruncateChars("ab", 5), "ab");
}
