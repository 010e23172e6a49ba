#pragma once
// A thin RAII layer over one SQLite connection: statements with bound values,
// results read by column position, and the error details the reports need.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zr3 {

// One bound value or one column value.
struct DbNull {
  bool operator==(const DbNull&) const = default;
};
using DbValue = std::variant<DbNull, int64_t, double, std::string>;

// The error of the last failing call: SQLite's extended result code, its
// standard text and the connection's own message.
struct DbError {
  int code = 0;
  std::string meaning;
  std::string description;
};

class SqliteStatement {
 public:
  SqliteStatement() = default;
  SqliteStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
  SqliteStatement& operator=(SqliteStatement&& o) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool Valid() const { return stmt_ != nullptr; }
  // Parameters are numbered from 1.
  bool Bind(int i, const DbValue& v, bool copyText = true);
  bool BindAll(const std::vector<DbValue>& values);
  // The same without copying texts: `values` must stay unchanged until the
  // statement has been stepped and reset.
  bool BindAllInPlace(const std::vector<DbValue>& values);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  bool Reset();

  int ColumnCount() const;
  std::string ColumnName(int i) const;
  bool IsNull(int i) const;
  int64_t Int(int i) const;
  double Real(int i) const;
  std::string Text(int i) const;
  // The column's text in the statement's own buffer: valid until the next
  // Step or Reset, or another read of the same column.
  std::string_view TextView(int i) const;
  DbValue Value(int i) const;
  // True when the column holds an integer or real value (not text or NULL).
  bool IsNumeric(int i) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteDb {
 public:
  SqliteDb() = default;
  ~SqliteDb() { Close(); }
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // How long a statement waits for another connection's lock before it
  // fails with SQLITE_BUSY.
  static constexpr int kDefaultBusyTimeoutMs = 5000;
  // Opens an existing file (create = false) or creates it. The path is a
  // plain file name, never a URI.
  bool Open(const std::string& path, bool create, int busyTimeoutMs = kDefaultBusyTimeoutMs);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  void SetBusyTimeout(int ms);

  SqliteStatement Prepare(std::string_view sql);
  // Runs one statement to its end with the given values.
  bool Execute(std::string_view sql, const std::vector<DbValue>& values = {});
  // Runs statements without values (schema text of the program only).
  bool ExecuteScript(const std::string& sql);

  bool Begin(bool immediate = true);
  bool Commit();
  void Rollback();
  bool InTransaction() const;

  // Reads the first bytes of the main database file through the
  // connection's own file handle, and its size. Never open the file beside
  // the connection instead: closing any other descriptor of it drops every
  // lock this process holds on it, and another process may then write into
  // a transaction of ours or take our journal for a dead one's. *got: the
  // bytes there (fewer than `n` in a short file).
  bool ReadMainFile(uint8_t* buf, size_t n, size_t* got, uint64_t* size);

  int64_t LastInsertRowId() const;
  int Changes() const;

  const DbError& LastError() const { return error_; }
  // Records the connection's current error (after a failing step).
  void TakeError(int code);
  void SetError(int code, const std::string& description);
  sqlite3* Handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  DbError error_;
};

// Quotes an identifier for SQL text: "name" with embedded quotes doubled.
std::string QuoteIdent(std::string_view name);

}  // namespace zr3
