#include "reports/ArchiveSearch.h"

#include "app/Identity.h"
#include "app/Settings.h"
#include "app/StringFormat.h"

namespace zr3 {

namespace {

ArchiveDay ReadDay(const CProfileStore& p, const IntSetting& d, const IntSetting& m,
                   const IntSetting& y, const SystemTime& today) {
  ArchiveDay day{ReadSetting(p, d), ReadSetting(p, m), ReadSetting(p, y)};
  // The day is judged as a whole, so one bad field replaces all three: a stored 31.13.24 becomes
  // today, not the 31st of some other month.
  if (!day.IsValid()) day = ArchiveDay::FromDate(today);
  return day;
}

}  // namespace

ArchiveDay ArchiveDay::FromDate(const SystemTime& t) {
  // The mask keeps the value in 0..255; 2024 is stored as 24, and At adds the 2000 back.
  return ArchiveDay{t.day, t.month, (static_cast<int>(t.year) - 2000) & 0xFF};
}

SystemTime ArchiveDay::At(int hour, int minute, int second) const {
  return SystemTime::Make(year2 + 2000, month, day, hour, minute, second);
}

ArchiveSearchCriteria ArchiveSearchCriteria::Load(const CProfileStore& p, const SystemTime& today) {
  using namespace settings;
  ArchiveSearchCriteria c;
  c.serial = static_cast<uint32_t>(ReadSetting(p, kArchSerial));
  c.useSerial = ReadSetting(p, kArchUseSerial) != 0;
  c.useDates = ReadSetting(p, kArchUseDates) != 0;
  c.from = ReadDay(p, kArchD1Day, kArchD1Mon, kArchD1Year, today);
  c.to = ReadDay(p, kArchD2Day, kArchD2Mon, kArchD2Year, today);
  return c;
}

bool ArchiveSearchCriteria::Save(CProfileStore& p) const {
  using namespace settings;
  bool ok = WriteSetting(p, kArchSerial, static_cast<int>(serial));
  // The call stands before `&& ok`, so a failed write does not short-circuit the later ones; the
  // result is true only when all nine succeeded.
  ok = WriteSetting(p, kArchUseSerial, useSerial ? 1 : 0) && ok;
  ok = WriteSetting(p, kArchUseDates, useDates ? 1 : 0) && ok;
  ok = WriteSetting(p, kArchD1Day, from.day) && ok;
  ok = WriteSetting(p, kArchD1Mon, from.month) && ok;
  ok = WriteSetting(p, kArchD1Year, from.year2) && ok;
  ok = WriteSetting(p, kArchD2Day, to.day) && ok;
  ok = WriteSetting(p, kArchD2Mon, to.month) && ok;
  ok = WriteSetting(p, kArchD2Year, to.year2) && ok;
  return ok;
}

std::string ArchiveSearchCriteria::Check() const {
  return useSerial || useDates ? std::string() : std::string(kArchiveNoCriterion);
}

ResultsQuery ArchiveSearchCriteria::Query(int mode) const {
  std::optional<uint32_t> s;
  std::optional<SystemTime> a, b;
  if (useSerial) s = serial;
  if (useDates) {
    a = from.At(0, 0, 0);
    b = to.At(23, 59, 59);
  }
  return ResultsQuery::ArchiveSearch(mode, s, a, b);
}

uint32_t ArchiveSerialFromText(std::string_view text) {
  uint64_t value = 0;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    // Dashes are skipped wherever they stand among the digits, so "12-345" gives 12345, while any
    // other non-digit ends the number.
    if (c == '-') continue;
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit product from overflowing; a number too large for
    // 32 bits is held at UINT32_MAX.
    if (value > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

ArchiveRow ArchiveRowOf(size_t position, const ResultsListEntry& e) {
  const SystemTime& d = e.printDate;
  return ArchiveRow{gFormat("%d", static_cast<int>(position + 1)), FormatSerialNumber(e.serial),
                    gFormat("%.2d.%.2d.%.2d %.2d:%.2d:%.2d", d.day, d.month, d.year, d.hour,
                            d.minute, d.second),
                    e.verifier};
}

std::vector<int32_t> TickedIndexes(const std::vector<ResultsListEntry>& found,
                                   const std::vector<bool>& ticked) {
  std::vector<int32_t> out;
  // The shorter of the two lists sets the end, so rows without a tick flag count as not ticked.
  for (size_t i = 0; i < found.size() && i < ticked.size(); ++i)
    if (ticked[i]) out.push_back(found[i].index);
  return out;
}

}  // namespace zr3
