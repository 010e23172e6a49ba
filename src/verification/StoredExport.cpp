// The registry export of stored records, apart from the passport run: the
// console's export command links it without the document drawing.
#include "verification/StoredExport.h"

namespace zr3 {

ArshinExportOutcome ExportStoredToArshin(ResultsStore& db, std::vector<ResultsRecord> records,
                                         const ArshinParameters& parameters, bool primary,
                                         const std::string& metrologist,
                                         const ArshinExportSetup& setup, IUserInterface& reporter) {
  std::erase_if(records, [](const ResultsRecord& r) { return !IsExportedToArshin(r); });
  std::vector<int32_t> indexes;
  for (const ResultsRecord& r : records) indexes.push_back(r.index);
  std::map<int32_t, std::string> stickers;
  db.ReadStickerNumbers(indexes, stickers, &reporter);
  std::vector<ArshinItem> items;
  for (const ResultsRecord& r : records) {
    // The year the registry is given: the production date the record
    // carries, else its print date.
    const SystemTime produced = r.produced.year > 1900 ? r.produced : r.printDate;
    const auto s = stickers.find(r.index);
    items.push_back(BuildArshinItem(r, parameters, primary, produced, metrologist,
                                    s == stickers.end() ? std::string() : s->second));
  }
  return ExportArshinItems(reporter, kArshinPrefix, std::move(items), setup);
}

bool IsExportedToArshin(const ResultsRecord& record) { return (record.version.U8(24) & 2) == 0; }

}  // namespace zr3
