#include "storage/LegacyMdbReader.h"

#include <cstdlib>
#include <memory>

#include "storage/ResultsSchema.h"

#ifdef ZR3_HAVE_MDB
#include <glib.h>
#include <mdbtools.h>
#endif

namespace zr3 {

LegacyMdbReader::LegacyMdbReader() = default;
LegacyMdbReader::~LegacyMdbReader() { Close(); }

bool LegacyMdbReader::Available() {
#ifdef ZR3_HAVE_MDB
  return true;
#else
  return false;
#endif
}

#ifdef ZR3_HAVE_MDB

namespace {
// Memo values of the results file hold up to 588 hex characters; room for far
// more keeps odd files readable, and staying below the allocator's mmap
// threshold keeps the library's per-value buffers cheap.
constexpr size_t kBindSize = 64 * 1024;
}  // namespace

bool LegacyMdbReader::Open(const std::string& path, std::string& error) {
  Close();
  MdbHandle* mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
  if (!mdb) {
    error = "файл не является базой данных Access";
    return false;
  }
  if (!mdb_read_catalog(mdb, MDB_TABLE)) {
    mdb_close(mdb);
    error = "не удалось прочитать каталог базы данных Access";
    return false;
  }
  mdb_set_bind_size(mdb, kBindSize);
  mdb_ = mdb;
  return true;
}

void LegacyMdbReader::Close() {
  if (mdb_) mdb_close(static_cast<MdbHandle*>(mdb_));
  mdb_ = nullptr;
}

bool LegacyMdbReader::ReadTable(const std::string& table, std::vector<std::string>& columns,
                                const std::function<bool(std::vector<DbValue>&)>& onRow,
                                std::string& error, int64_t* rowCount) {
  columns.clear();
  auto* mdb = static_cast<MdbHandle*>(mdb_);
  if (!mdb) {
    error = "файл не открыт";
    return false;
  }
  std::string name = table;
  MdbTableDef* t = mdb_read_table_by_name(mdb, name.data(), MDB_TABLE);
  if (!t) {
    error = "в файле нет таблицы " + table;
    return false;
  }
  std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> guard(t, mdb_free_tabledef);
  if (!mdb_read_columns(t)) {
    error = "не удалось прочитать столбцы таблицы " + table;
    return false;
  }
  mdb_rewind_table(t);
  const unsigned n = t->num_cols;
  std::vector<std::vector<char>> bound(n, std::vector<char>(kBindSize + 1));
  std::vector<int> lens(n, 0);
  std::vector<MdbColumn*> cols(n);
  // Fixed-size values are taken from the row bytes themselves: a single keeps
  // every bit, a date its exact seconds, and the library spends no time
  // printing them. Only texts, memos and flags are bound.
  std::vector<int> fixedSize(n, 0);
  for (unsigned i = 0; i < n; ++i) {
    cols[i] = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
    columns.emplace_back(cols[i]->name);
    switch (cols[i]->col_type) {
      case MDB_BYTE: fixedSize[i] = 1; break;
      case MDB_INT: fixedSize[i] = 2; break;
      case MDB_LONGINT:
      case MDB_FLOAT: fixedSize[i] = 4; break;
      case MDB_DOUBLE:
      case MDB_DATETIME: fixedSize[i] = 8; break;
      default: mdb_bind_column(t, static_cast<int>(i + 1), bound[i].data(), &lens[i]); break;
    }
  }
  const int64_t stated = t->num_rows;
  if (rowCount) *rowCount = stated;
  std::vector<DbValue> row(n);
  int64_t read = 0;
  // The library skips rows it cannot decode and stops at a page it cannot
  // read, saying so only on stderr: a damaged file shows in the row count
  // against the catalogue, and in memo values it could not follow.
  auto damaged = [&](const std::string& what) {
    error = "файл поврежден, " + what;
    return false;
  };
  while (mdb_fetch_row(t)) {
    ++read;
    for (unsigned i = 0; i < n; ++i) {
      MdbColumn* c = cols[i];
      if (fixedSize[i] > 0) {
        if (c->cur_value_len <= 0) {
          row[i] = DbNull{};
          continue;
        }
        if (c->cur_value_len != fixedSize[i] || c->cur_value_start <= 0)
          return damaged("неверная длина значения столбца " + columns[i] + " записи " +
                         std::to_string(read));
        void* const page = mdb->pg_buf;
        const int at = c->cur_value_start;
        switch (c->col_type) {
          case MDB_BYTE: row[i] = static_cast<int64_t>(mdb_get_byte(page, at)); break;
          case MDB_INT: row[i] = static_cast<int64_t>(static_cast<int16_t>(mdb_get_int16(page, at))); break;
          case MDB_LONGINT:
            row[i] = static_cast<int64_t>(static_cast<int32_t>(mdb_get_int32(page, at)));
            break;
          case MDB_FLOAT: row[i] = static_cast<double>(mdb_get_single(page, at)); break;
          case MDB_DOUBLE: row[i] = mdb_get_double(page, at); break;
          default:  // MDB_DATETIME
            row[i] = results::DateText(results::FromOleDate(mdb_get_double(page, at)));
            break;
        }
        continue;
      }
      const int len = lens[i];
      if (len <= 0) {
        if ((c->col_type == MDB_MEMO || c->col_type == MDB_OLE) && c->cur_value_len > 0)
          return damaged("не удалось прочитать столбец " + columns[i] + " записи " +
                         std::to_string(read));
        row[i] = DbNull{};
        continue;
      }
      if (static_cast<size_t>(len) >= kBindSize - 1)
        return damaged("слишком длинное значение столбца " + columns[i] + " записи " +
                       std::to_string(read));
      std::string text(bound[i].data(), static_cast<size_t>(len));
      if (c->col_type == MDB_BOOL)
        row[i] = static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, 10));
      else
        row[i] = std::move(text);
    }
    if (!onRow(row)) return true;
  }
  if (read != stated)
    return damaged("прочитано записей " + std::to_string(read) + " из " + std::to_string(stated));
  return true;
}

#else

bool LegacyMdbReader::Open(const std::string&, std::string& error) {
  error = "чтение файлов Access не поддерживается этой сборкой";
  return false;
}
void LegacyMdbReader::Close() {}
bool LegacyMdbReader::ReadTable(const std::string&, std::vector<std::string>& columns,
                                const std::function<bool(std::vector<DbValue>&)>&,
                                std::string& error, int64_t*) {
  columns.clear();
  error = "чтение файлов Access не поддерживается этой сборкой";
  return false;
}

#endif

}  // namespace zr3
