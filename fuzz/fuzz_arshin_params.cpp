// arshin_params.txt as the operator may have edited it (any bytes, read from
// a real file). What is read must be what the station then writes into the
// exporter's input.txt: every value the file gave comes back from that line
// as the same value, in one record.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "app/Cp1251.h"
#include "arshin/ArshinInput.h"
#include "export/ArshinExport.h"
#include "export/ArshinParameters.h"

using namespace zr3;

namespace {


// A value runs to the next "]". (It may hold a CRLF: taking a token out of
// a line joins the text on either side of it.)
void CheckValue(const std::string& v) { ZR3_FUZZ_CHECK(v.find(']') == std::string::npos); }

// A value as the exporter's reader must see it: no bracket and no line end
// (the station cleans every value the way it cleans the reference texts),
// through the Windows-1251 file (a file read as UTF-8 may hold characters
// that code page has not: they arrive as "?").
std::string AsWritten(const std::string& v) {
  return cp1251::ToUtf8(cp1251::FromUtf8(ArshinInputValue(v)));
}

// The metrologist comes from the parameter list or, as a typed name would,
// straight from the input (brackets, line ends and all).
void CheckInputLine(const ArshinParameters& p, bool older, const std::string& typedName) {
  ResultsRecord record;
  record.manufacturer = older ? "VUD" : "KELVORAN";
  record.printDate = SystemTime::Make(2021, 5, 13);
  const std::string metrologist =
      !typedName.empty() || p.metrologists.empty() ? typedName : p.metrologists.front();
  const ArshinItem item =
      BuildArshinItem(record, p, false, SystemTime::Make(2020, 1, 1), metrologist);
  const std::string line = ArshinInputLine(item, -180);
  // The file is Windows-1251 on disk; the exporter reads it back from there.
  const auto records = arshin::ReadInput(cp1251::ToUtf8(cp1251::FromUtf8(line)));
  ZR3_FUZZ_CHECK(records.size() == 1);
  const arshin::InputRecord& r = records.front();
  auto same = [&](const char* key, const std::string& expected) {
    const std::string* got = r.Find(key);
    ZR3_FUZZ_CHECK(got && *got == AsWritten(expected));
  };
  same("REGISTER_NUMBER", older ? p.registerNumberOld : p.registerNumberNew);
  same("METHODIC_NAME", older ? p.methodicOld : p.methodicNew);
  same("SIGN_CIPHER", p.organizationWorkCode);
  same("ORGANIZATION", p.organizationWork);
  same("CERT_NUMBER", p.certificateNumberWork);
  same("METROLOGIST_LASTNAME", metrologist);
  const size_t standards = std::min(p.referenceStandards.size(), kArshinMaxListEntries);
  ZR3_FUZZ_CHECK(r.referenceStandards.size() == standards);
  for (size_t i = 0; i < standards; ++i)
    ZR3_FUZZ_CHECK(r.referenceStandards[i] == AsWritten(p.referenceStandards[i]));
  const size_t instruments = std::min(p.instruments.size(), kArshinMaxListEntries);
  ZR3_FUZZ_CHECK(r.instruments.size() == instruments);
  for (size_t i = 0; i < instruments; ++i) {
    const ArshinInstrument& want = p.instruments[i];
    const arshin::MeasuringInstrument& got = r.instruments[i];
    ZR3_FUZZ_CHECK(got.name == AsWritten(want.mi));
    ZR3_FUZZ_CHECK(got.typeNumber == AsWritten(want.typeNumber));
    ZR3_FUZZ_CHECK(got.manufactureNumber == AsWritten(want.manufactureNumber));
    ZR3_FUZZ_CHECK(got.inventoryNumber == AsWritten(want.inventoryNumber));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchFile("arshin_params.txt", data, size);
  const ArshinParameters p = LoadArshinParameters(path);

  // The file is read whole: bad lines are named, the others read.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = cp1251::ToUtf8(bytes.substr(0, bytes.find('\0')));
  ArshinParameters fromBytes;
  ReadArshinParameters(bytes, fromBytes);
  ZR3_FUZZ_CHECK(fromBytes == p);

  for (const auto* v :
       {&p.organizationOld, &p.organizationNew, &p.organizationWork, &p.organizationOldCode,
        &p.organizationNewCode, &p.organizationWorkCode, &p.registerNumberOld, &p.registerNumberNew,
        &p.registerNumberWork, &p.methodicOld, &p.methodicNew, &p.methodicWork,
        &p.certificateNumberOld, &p.certificateNumberNew, &p.certificateNumberWork})
    CheckValue(*v);
  for (const std::string& v : p.metrologists) CheckValue(v);
  for (const std::string& v : p.referenceStandards) CheckValue(v);
  for (const ArshinInstrument& mi : p.instruments) {
    CheckValue(mi.mi);
    CheckValue(mi.typeNumber);
    CheckValue(mi.manufactureNumber);
    CheckValue(mi.inventoryNumber);
  }

  // Read again on top: single values stay, every list is there twice.
  ArshinParameters twice = p;
  ReadArshinParameters(bytes, twice);
  ArshinParameters singles = twice;
  singles.metrologists = p.metrologists;
  singles.referenceStandards = p.referenceStandards;
  singles.instruments = p.instruments;
  ZR3_FUZZ_CHECK(singles == p);
  ZR3_FUZZ_CHECK(twice.metrologists.size() == 2 * p.metrologists.size());
  ZR3_FUZZ_CHECK(twice.referenceStandards.size() == 2 * p.referenceStandards.size());
  ZR3_FUZZ_CHECK(twice.instruments.size() == 2 * p.instruments.size());
  ZR3_FUZZ_CHECK(
      std::equal(p.instruments.begin(), p.instruments.end(),
                 twice.instruments.begin() + static_cast<std::ptrdiff_t>(p.instruments.size())));

  // Records of either maker take their own register number and methodic;
  // which one an input checks follows from its length (both are covered).
  CheckInputLine(p, size % 2 == 1,
                 size % 3 == 0 ? cp1251::TruncateChars(text, 100) : std::string());
  return 0;
}
