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
                                const std::function<bool(const std::vector<DbValue>&)>& onRow,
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
  for (unsigned i = 0; i < n; ++i) {
    cols[i] = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
    columns.emplace_back(cols[i]->name);
    mdb_bind_column(t, static_cast<int>(i + 1), bound[i].data(), &lens[i]);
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
      const std::string text(bound[i].data(), static_cast<size_t>(len));
      // Fixed-size values are taken from the row bytes themselves, so a
      // single keeps every bit and a date its exact seconds.
      const bool raw = c->cur_value_len > 0 && c->cur_value_start > 0;
      switch (c->col_type) {
        case MDB_BOOL:
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
          row[i] = static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, 10));
          break;
        case MDB_FLOAT:
          row[i] = raw ? static_cast<double>(mdb_get_single(mdb->pg_buf, c->cur_value_start))
                       : std::strtod(text.c_str(), nullptr);
          break;
        case MDB_DOUBLE:
          row[i] = raw ? mdb_get_double(mdb->pg_buf, c->cur_value_start) : std::strtod(text.c_str(), nullptr);
          break;
        case MDB_DATETIME:
          if (raw)
            row[i] = results::DateText(
                results::FromOleDate(mdb_get_double(mdb->pg_buf, c->cur_value_start)));
          else
            row[i] = text;
          break;
        default:
          row[i] = text;
          break;
      }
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
                                const std::function<bool(const std::vector<DbValue>&)>&,
                                std::string& error, int64_t*) {
  columns.clear();
  error = "чтение файлов Access не поддерживается этой сборкой";
  return false;
}

#endif

}  // namespace zr3
