// A UTF-8 connection of a test's own to a MariaDB server of the suite, to
// look at what the server holds or to change it behind the program's back.
#pragma once

#include <gtest/gtest.h>
#include <mysql.h>

#include <string>

namespace zr3::test {

class ServerSql {
 public:
  ServerSql(const std::string& host, const std::string& user, const std::string& password,
            unsigned port) {
    m_ = mysql_init(nullptr);
    mysql_options(m_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    ok_ = mysql_real_connect(m_, host.c_str(), user.c_str(), password.c_str(), "zr3", port, nullptr,
                             0) != nullptr;
  }
  ~ServerSql() { mysql_close(m_); }
  ServerSql(const ServerSql&) = delete;
  ServerSql& operator=(const ServerSql&) = delete;

  bool Ok() const { return ok_; }
  void Exec(const std::string& sql) {
    if (mysql_query(m_, sql.c_str()) != 0) ADD_FAILURE() << sql << ": " << mysql_error(m_);
    if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
  }
  // First column of the first row; "<none>" without a row, "NULL" for NULL.
  std::string Value(const std::string& sql) {
    std::string out = "<none>";
    if (mysql_query(m_, sql.c_str()) != 0) {
      ADD_FAILURE() << sql << ": " << mysql_error(m_);
      return out;
    }
    if (MYSQL_RES* r = mysql_store_result(m_)) {
      if (MYSQL_ROW row = mysql_fetch_row(r)) out = row[0] ? row[0] : "NULL";
      mysql_free_result(r);
    }
    return out;
  }

 private:
  MYSQL* m_;
  bool ok_ = false;
};

}  // namespace zr3::test
