#pragma once
// The acceptance-control command: the serial number asked for (a required
// field), the newest stored result of that number in either mode, the
// sheet built from it.
#include <string>
#include <string_view>

#include "app/UserInterface.h"
#include "verification/AcceptanceSheet.h"

namespace zr3 {

class ResultsStore;

inline constexpr const char* kSerialInputCaption = "Введите серийный номер";
inline constexpr const char* kSerialInputLabel = "Серийный номер";

// The input dialog's OK check: empty when the text may be taken, else
// "Введите "<label>"".
std::string RequiredTextMessage(const std::string& label, std::string_view text, bool required);

// The newest result (by index) of the typed serial number; false after
// "Не удалось получить данные о приборе!" when there is none.
bool FindAcceptanceRecord(ResultsStore& db, std::string_view typed, ResultsRecord& record,
                          IUserInterface* reporter);

}  // namespace zr3
