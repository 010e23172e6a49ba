// The exporter's input.txt: any bytes (Windows-1251), read from a real file
// as the exporter reads it. Every record stays inside its line; a document
// the writer reports as made is well-formed XML that the registry's schema
// accepts, and a refusal names the record's line and one of its keys.
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "arshin/ArshinInput.h"
#include "arshin/ArshinXml.h"

using namespace zr3;

namespace {


bool IsKeyChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

void Quiet(void*, const char*, ...) {}

// The schema the exporter's output is checked against, loaded once.
xmlSchemaPtr Schema() {
  static xmlSchemaPtr schema = [] {
    xmlSetGenericErrorFunc(nullptr, Quiet);
    xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewParserCtxt(ZR3_ARSHIN_SCHEMA);
    xmlSchemaPtr s = ctxt ? xmlSchemaParse(ctxt) : nullptr;
    if (ctxt) xmlSchemaFreeParserCtxt(ctxt);
    if (!s) {
      std::fprintf(stderr, "cannot load %s\n", ZR3_ARSHIN_SCHEMA);
      std::abort();
    }
    return s;
  }();
  return schema;
}

void Complain(void* ctx, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  (void)ctx;
}

void CheckDocument(const std::string& xml) {
  xmlSchemaPtr schema = Schema();
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "out.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    std::fprintf(stderr, "not well-formed:\n%s\n", xml.c_str());
    std::abort();
  }
  xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
  xmlSchemaSetValidErrors(v, Complain, Complain, nullptr);
  const int rc = xmlSchemaValidateDoc(v, doc);
  xmlSchemaFreeValidCtxt(v);
  xmlFreeDoc(doc);
  if (rc != 0) {
    std::fprintf(stderr, "reported as made but invalid:\n%s\n", xml.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchFile("input.txt", data, size);
  std::string bytes, error;
  ZR3_FUZZ_CHECK(gReadTxtFileBytes(path, bytes, error) == 1);
  const std::string text = cp1251::ToUtf8(bytes);
  const auto records = arshin::ReadInput(text);

  int lines = 1;
  for (char c : text) lines += c == '\n';
  int previous = 0;
  for (const arshin::InputRecord& r : records) {
    ZR3_FUZZ_CHECK(r.line > previous && r.line <= lines);
    previous = r.line;
    ZR3_FUZZ_CHECK(!r.values.empty() || !r.referenceStandards.empty() || !r.instruments.empty());
    for (size_t i = 0; i < r.values.size(); ++i) {
      const auto& [key, value] = r.values[i];
      ZR3_FUZZ_CHECK(!key.empty());
      for (char c : key) ZR3_FUZZ_CHECK(IsKeyChar(c));
      // The lists' keys never land among the single values.
      ZR3_FUZZ_CHECK(key != "MIETA_NUMBER" && key != "MI" && key != "MI_TYPENUM" &&
                     key != "MI_MANUFACTURENUM" && key != "MI_INVENTOTYNUM");
      for (size_t j = 0; j < i; ++j) ZR3_FUZZ_CHECK(r.values[j].first != key);  // one value per key
      ZR3_FUZZ_CHECK(value.find(']') == std::string::npos && value.find('\n') == std::string::npos);
    }
    for (const std::string& n : r.referenceStandards)
      ZR3_FUZZ_CHECK(n.find(']') == std::string::npos && n.find('\n') == std::string::npos);
  }

  // Every record is either written or named as refused; each packet is a
  // whole document the schema accepts.
  const arshin::ApplicationPackets result = arshin::BuildApplicationPackets(records, 4096);
  ZR3_FUZZ_CHECK(result.written + result.refused.size() == std::max<size_t>(records.size(), 1));
  ZR3_FUZZ_CHECK(result.packets.empty() == (result.written == 0));
  for (const std::string& xml : result.packets) CheckDocument(xml);
  for (const arshin::RefusedValue& refused : result.refused) {
    ZR3_FUZZ_CHECK(!refused.key.empty());
    for (char c : refused.key) ZR3_FUZZ_CHECK(IsKeyChar(c));
    ZR3_FUZZ_CHECK(refused.Text().find("поле " + refused.key + ":") != std::string::npos);
    bool ofARecord = records.empty() && refused.line == 0;
    for (const arshin::InputRecord& r : records) ofARecord = ofARecord || r.line == refused.line;
    ZR3_FUZZ_CHECK(ofARecord);
  }
  return 0;
}
