#pragma once
// The rules of the passport list dialog that are not about a control: the
// serial list, the barcode-scanner entry rule, the stored options and dates.
// The dialog (windows/PassportListDialog) only connects controls to these.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/ProfileStore.h"
#include "app/SystemTime.h"

namespace zr3 {

// Serial numbers in entry order, each at most once.
class PassportSerialList {
 public:
  // The typed or scanned text as a number (digits only; none gives 0).
  // False when the text is empty or the number is listed already.
  bool Add(std::string_view text);
  bool AddNumber(uint32_t number);
  // False when the row is no valid index.
  bool RemoveAt(int row);
  void Clear() { serials_.clear(); }
  const std::vector<uint32_t>& Serials() const { return serials_; }
  void Assign(std::vector<uint32_t> serials);

  static std::string RowNumberText(size_t row);    // "%.3u" of row + 1
  static std::string SerialText(uint32_t serial);  // "%.6u"

 private:
  std::vector<uint32_t> serials_;
};

// How an entry of the serial field is completed. With the scanner setting
// off the operator presses Enter; with it on the entry is taken 1000 ms
// after the last change, so a scanner's burst of characters is taken once.
class SerialEntryRule {
 public:
  static constexpr int kDelayMs = 1000;
  enum class Action { kNone, kStopTimer, kRestartTimer, kAddEntry };

  explicit SerialEntryRule(bool useScanner) : useScanner_(useScanner) {}

  // A change of the field's text (changes the dialog makes itself while
  // clearing the field are not passed here).
  Action OnTextChanged() { return useScanner_ ? Action::kRestartTimer : Action::kStopTimer; }
  // The timer expired: it is stopped and the entry added.
  Action OnTimer() { return Action::kAddEntry; }
  // Enter in the field: consumed in both cases, never reaching the default button.
  Action OnEnter() { return useScanner_ ? Action::kNone : Action::kAddEntry; }

 private:
  bool useScanner_;
};

// The dialog's values, filled before it opens and read after OK.
struct PassportListValues {
  std::string title = "Печать паспортов";
  PassportSerialList serials;
  bool forceDuplicate = true;  // passport printing: ticked and locked
  bool duplicate = false;
  bool noNextDate = false;  // always starts unticked
  bool passportPdf = false;
  bool protocolPdf = false;
  std::string engineerName;
  SystemTime engineerDate;
  std::string verifierName;  // hidden fields, stored back unchanged
  SystemTime verifierDate;
  bool periodical = false;  // hidden, always 0 here
  // Sticker numbers typed or scanned for listed devices (serial -> 11
  // digits); a device with a stored number keeps it unless one is typed.
  std::map<uint32_t, std::string> stickers;
};

// A stored date when its day is 1..31, its month 1..12 and its year above
// 0; else today (the time fields zero).
SystemTime StoredOrToday(int day, int month, int year, const SystemTime& today);

// Opening: options, dates and names from "Settings\Vestora" and
// "Settings\Engineer"; duplicate forced when asked; no next date off.
void LoadPassportListValues(const CProfileStore& store, const SystemTime& today,
                            PassportListValues& values);
// OK: the three options, both dates and both names stored back.
void StorePassportListValues(CProfileStore& store, const PassportListValues& values);

}  // namespace zr3
