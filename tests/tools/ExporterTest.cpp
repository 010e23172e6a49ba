// ARSHINFormatExporter on input files as the station writes them: every XML
// it leaves is valid against the registry's schema; a refused value names
// line, serial and key and leaves no file.
#include <gtest/gtest.h>

#include <map>

#include "app/Cp1251.h"
#include "arshin/ArshinInput.h"
#include "arshin/ArshinXml.h"
#include "support/ProcessRun.h"
#include "support/TestSupport.h"
#include "tools/ToolsTestSupport.h"

namespace zr3 {
namespace {

using test::RunTool;

using Fields = std::vector<std::pair<std::string, std::string>>;

// One line in the token order of the station's input.txt.
Fields SoundRecord(const std::string& serial) {
  // The organisation holds quotes and an ampersand, so even the plain record needs escaping in the
  // XML. MI_TYPENUM and MI_MANUFACTURENUM belong to the MI before them, so these three must stay
  // in this order.
  return {{"REGISTER_NUMBER", "61127-17"},
          {"SERIAL_NUMBER", serial},
          {"DEVICE_NAME", "ЗР3-01М"},
          {"SIGN_CIPHER", "ВЮА"},
          {"ORGANIZATION", "ООО \"Поверка & К\""},
          {"VRF_DATE", "2021-05-13+03:00"},
          {"VALID_DATE", "2025-05-12+03:00"},
          {"CERT_NUMBER", "RA.RU.311234"},
          {"SIGN_PASS", "1"},
          {"SIGN_DEV", "1"},
          {"METHODIC_NAME", "МП 2550-0123-2017"},
          {"STICKER_NUMBER", "12345678901"},
          {"PRODUCTION_YEAR", "2021"},
          {"METROLOGIST_LASTNAME", "Сидоров С.С."},
          {"MIETA_NUMBER", "3.2.ВЮА.0012.2019"},
          {"MI", "Калибратор"},
          {"MI_TYPENUM", "12345-06"},
          {"MI_MANUFACTURENUM", "001"},
          {"TEMPERATURE", "22.500 °C"},
          {"PRESSURE", "101.320 кПа"},
          {"HUMIDITY", "45.300 %"},
          {"TYPE", "PERIODICAL"}};
}

// A device found unfit, as the station writes it: no validity date, no
// marks, the failed parameters after TYPE.
Fields UnfitRecord(const std::string& serial) {
  // The loop edits the pairs of a temporary list, which lives until the loop ends, and copies them
  // on. Skipping VALID_DATE removes the token altogether, unlike With, which can only leave it
  // empty.
  Fields out;
  for (auto& kv : SoundRecord(serial)) {
    if (kv.first == "VALID_DATE") continue;
    if (kv.first == "SIGN_PASS" || kv.first == "SIGN_DEV") kv.second = "0";
    if (kv.first == "STICKER_NUMBER") kv.second = "Нет";
    out.push_back(kv);
  }
  out.push_back({"REASONS", "t1.1, Qтв.1"});
  return out;
}

// Takes the list by value, so calls can be nested and the caller's record stays as it was. Each
// pair with the key gets the value. A key that is absent is not added, which is why REASONS can be
// changed only on an unfit record.
Fields With(Fields f, const std::string& key, const std::string& value) {
  for (auto& kv : f)
    if (kv.first == key) kv.second = value;
  return f;
}

// A record is one line of KEY=[value] tokens, each followed by a space, so {"SIGN_PASS", "1"}
// becomes "SIGN_PASS=[1] ". Lines joined with + make an input of several records, numbered from 1.
std::string Line(const Fields& f) {
  std::string s;
  for (const auto& [k, v] : f) s += k + "=[" + v + "] ";
  return s + "\r\n";
}

class ExporterTest : public ::testing::Test {
 protected:
  test::ToolResult Run(const std::string& utf8Text) {
    test::WriteFileBytes(input_, cp1251::FromUtf8(utf8Text));
    return RunTool(test::BuiltProgram(test::kExporter).string(),
                   {input_.string(), output_.string()});
  }
  void ExpectValid() {
    const test::ToolResult v =
        RunTool("xmllint", {"--noout", "--schema", test::ArshinSchema(), output_.string()});
    EXPECT_EQ(v.exitCode, 0) << v.err;
  }
  test::TempDir dir_;
  std::filesystem::path input_ = dir_ / "input.txt";
  std::filesystem::path output_ = dir_ / "zr3_20210513.xml";
};

TEST_F(ExporterTest, SoundRecordsGiveOneValidFile) {
  const test::ToolResult r = Run(Line(SoundRecord("21-005678")) + Line(SoundRecord("21-005679")));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectValid();
  const std::string xml = test::ReadFileBytes(output_);
  EXPECT_NE(xml.find("encoding=\"UTF-8\""), std::string::npos);
  // The serial of the second line shows that both records went into the one file.
  EXPECT_NE(xml.find("<gost:manufactureNum>21-005679</gost:manufactureNum>"), std::string::npos);
  EXPECT_NE(xml.find("<gost:signCipher>ВЮА</gost:signCipher>"), std::string::npos);  // UTF-8
  // PERIODICAL is written as type 2.
  EXPECT_NE(xml.find("<gost:type>2</gost:type>"), std::string::npos);
  // The element name is spelled this way in the output, so the search has to use the same
  // spelling.
  EXPECT_NE(xml.find("<gost:hymidity>45.300 %</gost:hymidity>"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(output_.string() + ".part"));
}

TEST_F(ExporterTest, OptionalAndRepeatedValues) {
  struct Case {
    const char* name;
    Fields fields;
  } cases[] = {
      {"primary without validity date or metrologist",
       With(With(With(SoundRecord("1"), "TYPE", "PRIMARY"), "VALID_DATE", ""),
            "METROLOGIST_LASTNAME", "")},
      {"no production year", With(SoundRecord("1"), "PRODUCTION_YEAR", "")},
      {"instrument by inventory number",
       [] {
         // The pair is replaced where it stands, so the inventory number still follows its MI and
         // MI_TYPENUM and is counted to that instrument.
         Fields f = SoundRecord("1");
         for (auto it = f.begin(); it != f.end(); ++it)
           if (it->first == "MI_MANUFACTURENUM") *it = {"MI_INVENTOTYNUM", "ИНВ-7"};
         return f;
       }()},
      {"ten reference standards",
       [] {
         // The single MIETA_NUMBER is expanded in place to ten tokens, N0 to N9, with the order of
         // all others kept.
         Fields f = SoundRecord("1");
         Fields out;
         for (auto& kv : f) {
           if (kv.first == "MIETA_NUMBER")
             for (int i = 0; i < 10; ++i) out.push_back({"MIETA_NUMBER", "N" + std::to_string(i)});
           else
             out.push_back(kv);
         }
         return out;
       }()},
      {"markup characters in texts", With(SoundRecord("<1&2>"), "DEVICE_NAME", "a\"b'<c>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ToolResult r = Run(Line(c.fields));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectValid();
  }
}

TEST_F(ExporterTest, RefusedValueNamesLineSerialAndKeyAndTheOtherRecordsAreWritten) {
  struct Case {
    const char* key;
    std::string value;
  } cases[] = {
      {"STICKER_NUMBER", "Нет"},  // this revision wants an 11-digit number
      {"SIGN_CIPHER", "ABC"},     // Latin letters
      {"SIGN_CIPHER", "ВЮАБ"},
      {"REGISTER_NUMBER", std::string(33, '1')},
      {"REGISTER_NUMBER", ""},
      {"DEVICE_NAME", std::string(129, 'x')},
      {"VRF_DATE", "2021-02-29+03:00"},
      {"VRF_DATE", "13.05.2021"},
      {"VALID_DATE", "2025-13-01+03:00"},
      {"TYPE", "OTHER"},
      {"SIGN_PASS", "yes"},
      {"PRODUCTION_YEAR", "0"},
      {"PRODUCTION_YEAR", "0000"},
      {"PRODUCTION_YEAR", "20210"},
      {"PRODUCTION_YEAR", "202166666666666666666060000000001"},  // xmllint: not a gYear
      {"MI_TYPENUM", ""},
      {"METHODIC_NAME", ""},
      {"HUMIDITY", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    std::filesystem::remove(output_);
    const test::ToolResult r =
        Run(Line(SoundRecord("21-000001")) + Line(With(SoundRecord("21-005678"), c.key, c.value)));
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("строка 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("21-005678"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("поле ") + c.key), std::string::npos) << r.err;
    ExpectValid();
    const std::string xml = test::ReadFileBytes(output_);
    EXPECT_NE(xml.find("21-000001"), std::string::npos);
    EXPECT_EQ(xml.find("21-005678"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(output_.string() + ".part"));

    // Alone, the record leaves no file at all.
    std::filesystem::remove(output_);
    EXPECT_EQ(Run(Line(With(SoundRecord("21-005678"), c.key, c.value))).exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(output_));
  }
}

TEST_F(ExporterTest, UnfitDeviceIsRegisteredAsInapplicableWithItsReasons) {
  const test::ToolResult r = Run(Line(SoundRecord("21-005678")) + Line(UnfitRecord("21-005679")));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectValid();
  const std::string xml = test::ReadFileBytes(output_);
  const size_t unfit = xml.find("<gost:manufactureNum>21-005679</gost:manufactureNum>");
  ASSERT_NE(unfit, std::string::npos);
  const std::string second = xml.substr(unfit);
  EXPECT_NE(second.find("<gost:inapplicable>\n      <gost:reasons>t1.1, Qтв.1</gost:reasons>"),
            std::string::npos)
      << second;
  EXPECT_EQ(second.find("<gost:applicable>"), std::string::npos);
  EXPECT_EQ(second.find("<gost:validDate>"), std::string::npos);
  EXPECT_EQ(second.find("<gost:stickerNum>"), std::string::npos);
  EXPECT_NE(xml.substr(0, unfit).find("<gost:applicable>"), std::string::npos);

  for (const std::string& reasons : {std::string(), std::string(1025, 'x')}) {
    std::filesystem::remove(output_);
    const test::ToolResult refused = Run(Line(With(UnfitRecord("21-005679"), "REASONS", reasons)));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("поле REASONS"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(output_));
  }
}

TEST_F(ExporterTest, InstrumentWithoutNumberAndRecordWithoutMeansAreRefused) {
  // MI=[A] MI_TYPENUM=[B]: the schema wants a factory or inventory number.
  Fields oneSubToken;
  // MI and MI_TYPENUM remain, so the instrument is there but has no number. The message names
  // MI_MANUFACTURENUM, although an inventory number would be accepted as well.
  for (auto& kv : SoundRecord("21-005678"))
    if (kv.first != "MI_MANUFACTURENUM") oneSubToken.push_back(kv);
  test::ToolResult r = Run(Line(oneSubToken));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("MI_MANUFACTURENUM"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(output_));

  Fields noMeans;
  // rfind from position 0 is a test for the prefix. It drops MIETA_NUMBER together with the MI
  // tokens, while METHODIC_NAME and METROLOGIST_LASTNAME stay because they begin with "ME".
  for (auto& kv : SoundRecord("21-005678"))
    if (kv.first.rfind("MI", 0) != 0) noMeans.push_back(kv);
  r = Run(Line(noMeans));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("MIETA_NUMBER"), std::string::npos) << r.err;
}

TEST_F(ExporterTest, ADayPastTheUploadLimitIsSplitIntoPacketsEachValid) {
  std::string text;
  for (int i = 0; i < 7; ++i) text += Line(SoundRecord("21-00000" + std::to_string(i)));
  test::WriteFileBytes(input_, cp1251::FromUtf8(text));
  // Room for about three records a packet.
  const std::string program = test::BuiltProgram(test::kExporter).string();
  const std::filesystem::path stale = dir_ / "zr3_20210513_4.xml";
  test::WriteFileBytes(stale, "an earlier, larger export");
  test::ToolResult r = RunTool(program, {"--max-bytes", "4500", input_.string(), output_.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string all;
  int packets = 0;
  for (const char* name : {"zr3_20210513.xml", "zr3_20210513_2.xml", "zr3_20210513_3.xml"}) {
    const std::filesystem::path p = dir_ / name;
    ASSERT_TRUE(std::filesystem::exists(p)) << name;
    EXPECT_LE(std::filesystem::file_size(p), 4500u) << name;
    const test::ToolResult v =
        RunTool("xmllint", {"--noout", "--schema", test::ArshinSchema(), p.string()});
    EXPECT_EQ(v.exitCode, 0) << name << v.err;
    all += test::ReadFileBytes(p);
    ++packets;
  }
  EXPECT_EQ(packets, 3);
  EXPECT_FALSE(std::filesystem::exists(stale));
  for (int i = 0; i < 7; ++i) {
    const std::string serial = "<gost:manufactureNum>21-00000" + std::to_string(i) + "<";
    EXPECT_EQ(all.find(serial), all.rfind(serial)) << i;  // each record once
    EXPECT_NE(all.find(serial), std::string::npos) << i;
  }
  EXPECT_EQ(RunTool(program, {"--max-bytes", "x", input_.string(), output_.string()}).exitCode, 2);
}

TEST_F(ExporterTest, TheProtocolPdfIsEmbeddedWhole) {
  const std::filesystem::path pdf = dir_ / "ЗР3-02М N21005678.pdf";
  std::string bytes = "%PDF-1.4\n";
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 37);  // binary, zero bytes too
  test::WriteFileBytes(pdf, bytes);
  Fields f = SoundRecord("21-005678");
  f.push_back({"PROTOCOL_FILE", pdf.string()});
  const test::ToolResult r = Run(Line(f));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectValid();
  const std::string xml = test::ReadFileBytes(output_);
  EXPECT_NE(
      xml.find(
          "<gost:protocol gost:mimetype=\"application/pdf\" gost:filename=\"ЗР3-02М N21005678.pdf\">"),
      std::string::npos)
      << xml.substr(0, 3000);
  const size_t at = xml.find("<gost:content>") + 14;
  const std::string b64 = xml.substr(at, xml.find("</gost:content>") - at);
  const test::ToolResult decoded = RunTool("sh", {"-c", "printf %s '" + b64 + "' | base64 -d"});
  EXPECT_EQ(decoded.out, bytes);

  // A missing file or one that is no PDF: the record is refused, naming the field.
  for (const std::string& bad : {(dir_ / "missing.pdf").string(), input_.string()}) {
    std::filesystem::remove(output_);
    Fields g = SoundRecord("21-005678");
    g.push_back({"PROTOCOL_FILE", bad});
    const test::ToolResult refused = Run(Line(g));
    EXPECT_EQ(refused.exitCode, 1) << bad;
    EXPECT_NE(refused.err.find("поле PROTOCOL_FILE"), std::string::npos) << refused.err;
  }
}

TEST_F(ExporterTest, ContractFailures) {
  const std::string program = test::BuiltProgram(test::kExporter).string();
  EXPECT_EQ(RunTool(program, {input_.string()}).exitCode, 2);
  EXPECT_EQ(RunTool(program, {(dir_ / "missing.txt").string(), output_.string()}).exitCode, 1);
  // Run writes an empty input file here, so this differs from the missing file above, yet both end
  // with code 1.
  EXPECT_EQ(Run("").exitCode, 1);  // no record at all: the schema wants one
  EXPECT_FALSE(std::filesystem::exists(output_));
}

TEST(ExporterInput, TokensOfALine) {
  using arshin::ReadTokens;
  using P = std::vector<std::pair<std::string, std::string>>;
  // A value runs from its opening bracket to the first closing one, so spaces inside it are kept.
  EXPECT_EQ(ReadTokens("A=[1] B=[x y] "), (P{{"A", "1"}, {"B", "x y"}}));
  // Stray text before a token is skipped. B is lost because it is glued to the x after the
  // previous bracket, and an empty value still counts as a token.
  EXPECT_EQ(ReadTokens("junk A=[1]xB=[2] C=[]"), (P{{"A", "1"}, {"C", ""}}));
  // A token without its closing bracket is dropped, and those before it are kept.
  EXPECT_EQ(ReadTokens("A=[1] B=[open"), (P{{"A", "1"}}));
  // A second opening bracket is part of the value.
  EXPECT_EQ(ReadTokens("A=[[x]"), (P{{"A", "[x"}}));

  const auto records = arshin::ReadInput(
      "\r\nSERIAL_NUMBER=[1] MI=[A] MI_TYPENUM=[B] MI=[C] MI_INVENTOTYNUM=[D] SERIAL_NUMBER=[2]\r\n");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].line, 2);
  // When a key is repeated, Find gives the last value.
  EXPECT_EQ(*records[0].Find("SERIAL_NUMBER"), "2");
  // Each MI starts a new instrument and the MI_ tokens after it fill that one, so B goes to A and
  // D to C.
  ASSERT_EQ(records[0].instruments.size(), 2u);
  EXPECT_EQ(records[0].instruments[0].typeNumber, "B");
  EXPECT_EQ(records[0].instruments[1].inventoryNumber, "D");
}

}  // namespace
}  // namespace zr3
