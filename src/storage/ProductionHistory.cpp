#include <mysql.h>

#include <cstring>
#include <memory>

#include "app/Cp1251.h"
#include "storage/ProductionDatabase.h"
#include "storage/ResultsSchema.h"

namespace zr3 {

namespace {

constexpr unsigned kNoSuchTable = 1146;  // ER_NO_SUCH_TABLE

struct StatementCloser {
  void operator()(MYSQL_STMT* st) const { mysql_stmt_close(st); }
};

// A text parameter: the bytes live in `text` while the statement runs.
void BindText(MYSQL_BIND& b, std::string& text, unsigned long& length) {
  std::memset(&b, 0, sizeof b);
  length = static_cast<unsigned long>(text.size());
  b.buffer_type = MYSQL_TYPE_STRING;
  b.buffer = text.data();
  b.buffer_length = length;
  b.length = &length;
}

void BindNumber(MYSQL_BIND& b, long long& value) {
  std::memset(&b, 0, sizeof b);
  b.buffer_type = MYSQL_TYPE_LONGLONG;
  b.buffer = &value;
}

}  // namespace

bool ProductionDatabase::AppendHistory(const std::vector<HistoryRow>& rows, std::string& error) {
  if (rows.empty()) {
    error = kNoError;
    return true;
  }
  bool ok = false;
  try {
    ok = [&] {
      if (!CheckConnection()) return false;
      static const std::string probe =
          "SELECT 1 FROM information_schema.tables WHERE table_schema='zr3' AND "
          "table_name='vestora_history'";
      if (mysql_real_query(mysql_.get(), probe.data(), probe.size()) != 0) {
        error_ = cp1251::ToUtf8(mysql_error(mysql_.get()));
        return false;
      }
      MYSQL_RES* res = mysql_store_result(mysql_.get());
      if (!res) {
        error_ = cp1251::ToUtf8(mysql_error(mysql_.get()));
        return false;
      }
      const bool present = mysql_num_rows(res) > 0;
      mysql_free_result(res);
      if (!present) return true;

      std::unique_ptr<MYSQL_STMT, StatementCloser> st(mysql_stmt_init(mysql_.get()));
      static const std::string insert =
          "INSERT INTO `zr3`.`vestora_history` (`changed`, `author`, `record`, `serial`, "
          "`mdbdate`, `field`, `old_value`, `new_value`) VALUES (?,?,?,?,?,?,?,?)";
      if (!st || mysql_stmt_prepare(st.get(), insert.data(), insert.size()) != 0) {
        // Dropped since the look: the same as never there.
        if (st && mysql_stmt_errno(st.get()) == kNoSuchTable) return true;
        error_ = st ? cp1251::ToUtf8(mysql_stmt_error(st.get())) : std::string(kNotConnected);
        return false;
      }
      for (const HistoryRow& r : rows) {
        std::string texts[6] = {DateTimeText(r.changed),
                                cp1251::FromUtf8(r.author),
                                r.runDate.IsZero() ? std::string() : DateTimeText(r.runDate),
                                cp1251::FromUtf8(r.change.field),
                                cp1251::FromUtf8(r.change.oldValue),
                                cp1251::FromUtf8(r.change.newValue)};
        unsigned long lengths[6];
        long long record = r.record, serial = r.serial;
        MYSQL_BIND b[8];
        BindText(b[0], texts[0], lengths[0]);
        BindText(b[1], texts[1], lengths[1]);
        BindNumber(b[2], record);
        BindNumber(b[3], serial);
        BindText(b[4], texts[2], lengths[2]);
        if (texts[2].empty()) b[4].buffer_type = MYSQL_TYPE_NULL;
        BindText(b[5], texts[3], lengths[3]);
        BindText(b[6], texts[4], lengths[4]);
        BindText(b[7], texts[5], lengths[5]);
        if (mysql_stmt_bind_param(st.get(), b) != 0 || mysql_stmt_execute(st.get()) != 0) {
          error_ = cp1251::ToUtf8(mysql_stmt_error(st.get()));
          return false;
        }
      }
      return true;
    }();
  } catch (const std::exception& e) {
    error_ = cp1251::TruncateChars(std::string("Exception: ") + e.what(), 255);
    ok = false;
  }
  HandOut(error);
  return ok;
}

}  // namespace zr3
