#include "storage/SqliteDb.h"

#include <algorithm>

#include <sqlite3.h>

namespace zr3 {

SqliteStatement::~SqliteStatement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& o) noexcept {
  // Moving a statement onto itself would otherwise finalize it and lose the handle. Clearing the
  // source below leaves one owner to finalize it.
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = o.stmt_;
    o.stmt_ = nullptr;
  }
  return *this;
}

bool SqliteStatement::Bind(int i, const DbValue& v, bool copyText) {
  // Remains the result when the variant is valueless and no branch below applies.
  int rc = SQLITE_MISUSE;
  if (std::holds_alternative<DbNull>(v)) {
    rc = sqlite3_bind_null(stmt_, i);
  } else if (auto* n = std::get_if<int64_t>(&v)) {
    rc = sqlite3_bind_int64(stmt_, i, *n);
  } else if (auto* d = std::get_if<double>(&v)) {
    rc = sqlite3_bind_double(stmt_, i, *d);
  } else if (auto* s = std::get_if<std::string>(&v)) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call; SQLITE_STATIC keeps only the
    // pointer, so the string must outlive its use. The length is given in bytes.
    rc = sqlite3_bind_text(stmt_, i, s->data(), static_cast<int>(s->size()),
                           copyText ? SQLITE_TRANSIENT : SQLITE_STATIC);
  }
  return rc == SQLITE_OK;
}

bool SqliteStatement::BindAll(const std::vector<DbValue>& values) {
  // values[0] goes to parameter 1. Too many values fail with a range error; parameters that were
  // never bound read as NULL.
  for (size_t i = 0; i < values.size(); ++i)
    if (!Bind(static_cast<int>(i + 1), values[i])) return false;
  return true;
}

bool SqliteStatement::BindAllInPlace(const std::vector<DbValue>& values) {
  for (size_t i = 0; i < values.size(); ++i)
    if (!Bind(static_cast<int>(i + 1), values[i], false)) return false;
  return true;
}

int SqliteStatement::Step() { return sqlite3_step(stmt_); }
bool SqliteStatement::Reset() {
  // Dropping the bindings also drops the text pointers left by BindAllInPlace. The reset returns
  // the error of the last step, so false can mean that the previous run failed, not that the reset
  // did.
  sqlite3_clear_bindings(stmt_);
  return sqlite3_reset(stmt_) == SQLITE_OK;
}
int SqliteStatement::ColumnCount() const { return sqlite3_column_count(stmt_); }
std::string SqliteStatement::ColumnName(int i) const {
  const char* n = sqlite3_column_name(stmt_, i);
  return n ? n : "";
}
bool SqliteStatement::IsNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
bool SqliteStatement::IsNumeric(int i) const {
  int t = sqlite3_column_type(stmt_, i);
  return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}
int64_t SqliteStatement::Int(int i) const { return sqlite3_column_int64(stmt_, i); }
double SqliteStatement::Real(int i) const { return sqlite3_column_double(stmt_, i); }
std::string SqliteStatement::Text(int i) const {
  // The text is fetched before its byte count, because this call may convert the value and the
  // count must be that of the converted form. A NULL column gives an empty string; IsNull tells
  // the two apart.
  const unsigned char* p = sqlite3_column_text(stmt_, i);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}
std::string_view SqliteStatement::TextView(int i) const {
  const unsigned char* p = sqlite3_column_text(stmt_, i);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p),
                          static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}

DbValue SqliteStatement::Value(int i) const {
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER: return Int(i);
    case SQLITE_FLOAT: return Real(i);
    case SQLITE_NULL: return DbNull{};
    // Text and blobs both end here, a blob as a string of its raw bytes.
    default: return Text(i);
  }
}

bool SqliteDb::Open(const std::string& path, bool create, int busyTimeoutMs) {
  Close();
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  // Without this flag a missing file is an error instead of a new empty database.
  if (create) flags |= SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still leave a handle that holds the message, so the error is read before
    // Close releases it.
    TakeError(rc);
    Close();
    return false;
  }
  // Result codes now carry detail above the low byte: a unique violation is 2067, and 2067 & 0xFF
  // gives 19, SQLITE_CONSTRAINT. Mask before comparing with a primary code.
  sqlite3_extended_result_codes(db_, 1);
  // Two accessors (main window, device worker) share the file: wait a
  // bounded time for the other one's write to end.
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  // A crash or a kill must never leave a half-written record: full syncs and
  // the classic rollback journal keep the file a single self-contained file
  // that other stations can import.
  Execute("PRAGMA synchronous=FULL");
  return true;
}

void SqliteDb::SetBusyTimeout(int ms) {
  if (db_) sqlite3_busy_timeout(db_, ms);
}

void SqliteDb::Close() {
  if (db_) {
    // With statements still alive, the v2 close defers the release until the last one is
    // finalized, so a SqliteStatement may outlive this object.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

SqliteStatement SqliteDb::Prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (!db_) {
    SetError(SQLITE_MISUSE, "database not open");
    return {};
  }
  // The explicit length lets the view lack a terminator. Only the first statement in the text is
  // compiled.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    TakeError(rc);
    if (stmt) sqlite3_finalize(stmt);
    return {};
  }
  return SqliteStatement(stmt);
}

bool SqliteDb::Execute(std::string_view sql, const std::vector<DbValue>& values) {
  SqliteStatement st = Prepare(sql);
  if (!st.Valid()) return false;
  if (!st.BindAll(values)) {
    // Bind returns only a bool, so the code is fetched from the connection.
    TakeError(sqlite3_errcode(db_));
    return false;
  }
  int rc;
  // Rows are discarded, but stepping must go on until SQLITE_DONE for the statement to complete.
  while ((rc = st.Step()) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    TakeError(rc);
    return false;
  }
  return true;
}

bool SqliteDb::ExecuteScript(const std::string& sql) {
  if (!db_) return false;
  char* msg = nullptr;
  // Stops at the first failing statement; the effects of earlier ones stay unless the caller has
  // opened a transaction.
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
  if (msg) sqlite3_free(msg);
  if (rc != SQLITE_OK) {
    TakeError(rc);
    return false;
  }
  return true;
}

bool SqliteDb::Begin(bool immediate) { return Execute(immediate ? "BEGIN IMMEDIATE" : "BEGIN"); }
bool SqliteDb::Commit() { return Execute("COMMIT"); }
void SqliteDb::Rollback() {
  if (InTransaction()) {
    DbError keep = error_;
    Execute("ROLLBACK");
    error_ = keep;
  }
}
bool SqliteDb::ReadMainFile(uint8_t* buf, size_t n, size_t* got, uint64_t* size) {
  *got = 0;
  *size = 0;
  sqlite3_file* file = nullptr;
  if (!db_ || sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      !file || !file->pMethods)
    return false;
  sqlite3_int64 bytes = 0;
  if (file->pMethods->xFileSize(file, &bytes) != SQLITE_OK || bytes < 0) return false;
  *size = static_cast<uint64_t>(bytes);
  const size_t want = static_cast<size_t>(std::min<uint64_t>(n, *size));
  if (want && file->pMethods->xRead(file, buf, static_cast<int>(want), 0) != SQLITE_OK)
    return false;
  *got = want;
  return true;
}

bool SqliteDb::InTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }
int64_t SqliteDb::LastInsertRowId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }
int SqliteDb::Changes() const { return db_ ? sqlite3_changes(db_) : 0; }

void SqliteDb::TakeError(int code) {
  // The connection's extended code is preferred; the caller's code serves when there is no
  // connection or it reports 0.
  error_.code = db_ ? sqlite3_extended_errcode(db_) : code;
  if (error_.code == 0) error_.code = code;
  error_.meaning = sqlite3_errstr(error_.code);
  error_.description = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
}

void SqliteDb::SetError(int code, const std::string& description) {
  error_.code = code;
  error_.meaning = sqlite3_errstr(code);
  error_.description = description;
}

std::string QuoteIdent(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // The name a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace zr3
