// zr3-mdb-reader FILE [TABLE]: reads a legacy Jet 4.0 results file with
// mdbtools and writes what the import needs to standard output in the
// stream of storage/LegacyMdbStream.h. Without TABLE it only opens the file
// and its catalogue. Whatever the library does on a damaged file happens in
// this process; the station reads the stream and refuses what is not whole.
//
// Values come out as the results file holds them: integers, singles (exact
// float values), dates as "yyyy-mm-dd hh:mm:ss" text, texts and memos as
// UTF-8, NULL (the library cannot tell an empty text from NULL).
//
// Exit status: 0 when the stream ends with its status (ok or refused), 1
// when the stream could not be written, 2 for a wrong command line.
#include <glib.h>
#include <mdbtools.h>
#include <unistd.h>
#include <string_view>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "storage/LegacyMdbStream.h"
#include "storage/ResultsSchema.h"

using namespace zr3;

namespace {

// Memo values of the results file hold up to 588 hex characters; room for far
// more keeps odd files readable, and staying below the allocator's mmap
// threshold keeps the library's per-value buffers cheap.
constexpr size_t kBindSize = 64 * 1024;

int gOut = -1;  // the stream; the library's own prints go to stderr

bool Flush(LegacyStreamWriter& w) {
  std::string& b = w.Bytes();
  size_t at = 0;
  while (at < b.size()) {
    const ssize_t n = ::write(gOut, b.data() + at, b.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  b.clear();
  return true;
}

// Ends the process without exit handlers: the library's leftovers are the
// system's to free, and a sanitizer build must not turn them into a failure.
[[noreturn]] void Finish(LegacyStreamWriter& w, bool ok, const std::string& text) {
  w.Status(ok, text);
  const bool written = Flush(w);
  std::fflush(stderr);
  ::_exit(written ? 0 : 1);
}

// The table's rows; false with `error` when the file is damaged.
bool ReadTable(MdbHandle* mdb, const std::string& table, LegacyStreamWriter& w,
               std::string& error) {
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
  std::vector<std::string> columns;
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
  w.Columns(columns, stated);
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
          case MDB_INT:
            row[i] = static_cast<int64_t>(static_cast<int16_t>(mdb_get_int16(page, at)));
            break;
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
    w.Row(row);
    if (w.Bytes().size() >= 256 * 1024 && !Flush(w)) ::_exit(1);
  }
  if (read != stated)
    return damaged("прочитано записей " + std::to_string(read) + " из " + std::to_string(stated));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("%s %s\n", "zr3-mdb-reader", ZR3_VERSION);
    return 0;
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: zr3-mdb-reader FILE [TABLE]\n");
    return 2;
  }
  // The stream keeps the descriptor; anything the library prints on
  // standard output goes to standard error instead.
  gOut = ::dup(1);
  if (gOut < 0 || ::dup2(2, 1) < 0) return 1;
  LegacyStreamWriter w;
  MdbHandle* mdb = mdb_open(argv[1], MDB_NOFLAGS);
  if (!mdb) Finish(w, false, "файл не является базой данных Access");
  if (!mdb_read_catalog(mdb, MDB_TABLE))
    Finish(w, false, "не удалось прочитать каталог базы данных Access");
  mdb_set_bind_size(mdb, kBindSize);
  if (argc == 3) {
    std::string error;
    if (!ReadTable(mdb, argv[2], w, error)) Finish(w, false, error);
  }
  Finish(w, true, {});
}
