// The MariaDB client library, loaded when the production database is first
// used: it brings the TLS libraries with it, and loading them costs every
// start of the console program a few milliseconds (most commands never
// connect). These are the client functions the program calls, each passing
// on to the library's own; the library's name is fixed here.
#include <dlfcn.h>
#include <mysql.h>

#include <mutex>

namespace {

constexpr const char* kClientLibrary = "libmariadb.so.3";

void* Library() {
  static void* handle = nullptr;
  static std::once_flag once;
  std::call_once(once, [] { handle = dlopen(kClientLibrary, RTLD_NOW | RTLD_LOCAL); });
  return handle;
}

// The library's function of that name; nullptr when the library is missing.
template <typename F>
F Real(const char* name) {
  void* library = Library();
  return library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
}

}  // namespace

#define ZR3_CLIENT(name) static const auto real = Real<decltype(&::name)>(#name)

extern "C" {

MYSQL* STDCALL mysql_init(MYSQL* mysql) {
  ZR3_CLIENT(mysql_init);
  return real ? real(mysql) : nullptr;
}

int STDCALL mysql_options(MYSQL* mysql, enum mysql_option option, const void* arg) {
  ZR3_CLIENT(mysql_options);
  return real ? real(mysql, option, arg) : 1;
}

MYSQL* STDCALL mysql_real_connect(MYSQL* mysql, const char* host, const char* user,
                                  const char* passwd, const char* db, unsigned int port,
                                  const char* unix_socket, unsigned long clientflag) {
  ZR3_CLIENT(mysql_real_connect);
  return real ? real(mysql, host, user, passwd, db, port, unix_socket, clientflag) : nullptr;
}

void STDCALL mysql_close(MYSQL* sock) {
  ZR3_CLIENT(mysql_close);
  if (real) real(sock);
}

const char* STDCALL mysql_error(MYSQL* mysql) {
  ZR3_CLIENT(mysql_error);
  return real ? real(mysql) : "библиотека libmariadb.so.3 не найдена";
}

unsigned int STDCALL mysql_errno(MYSQL* mysql) {
  ZR3_CLIENT(mysql_errno);
  // CR_UNKNOWN_ERROR: what a client that never loaded can say.
  return real ? real(mysql) : 2000;
}

int STDCALL mysql_ping(MYSQL* mysql) {
  ZR3_CLIENT(mysql_ping);
  return real ? real(mysql) : 1;
}

unsigned long STDCALL mysql_thread_id(MYSQL* mysql) {
  ZR3_CLIENT(mysql_thread_id);
  return real ? real(mysql) : 0;
}

int STDCALL mysql_query(MYSQL* mysql, const char* q) {
  ZR3_CLIENT(mysql_query);
  return real ? real(mysql, q) : 1;
}

int STDCALL mysql_real_query(MYSQL* mysql, const char* q, unsigned long length) {
  ZR3_CLIENT(mysql_real_query);
  return real ? real(mysql, q, length) : 1;
}

MYSQL_RES* STDCALL mysql_store_result(MYSQL* mysql) {
  ZR3_CLIENT(mysql_store_result);
  return real ? real(mysql) : nullptr;
}

void STDCALL mysql_free_result(MYSQL_RES* result) {
  ZR3_CLIENT(mysql_free_result);
  if (real) real(result);
}

MYSQL_ROW STDCALL mysql_fetch_row(MYSQL_RES* result) {
  ZR3_CLIENT(mysql_fetch_row);
  return real ? real(result) : nullptr;
}

unsigned int STDCALL mysql_num_fields(MYSQL_RES* res) {
  ZR3_CLIENT(mysql_num_fields);
  return real ? real(res) : 0;
}

my_ulonglong STDCALL mysql_num_rows(MYSQL_RES* res) {
  ZR3_CLIENT(mysql_num_rows);
  return real ? real(res) : 0;
}

MYSQL_FIELD* STDCALL mysql_fetch_field_direct(MYSQL_RES* res, unsigned int fieldnr) {
  ZR3_CLIENT(mysql_fetch_field_direct);
  return real ? real(res, fieldnr) : nullptr;
}

my_ulonglong STDCALL mysql_insert_id(MYSQL* mysql) {
  ZR3_CLIENT(mysql_insert_id);
  return real ? real(mysql) : 0;
}

unsigned long STDCALL mysql_real_escape_string(MYSQL* mysql, char* to, const char* from,
                                               unsigned long length) {
  ZR3_CLIENT(mysql_real_escape_string);
  if (real) return real(mysql, to, from, length);
  if (to) *to = '\0';
  return 0;
}

unsigned long STDCALL mysql_escape_string(char* to, const char* from, unsigned long from_length) {
  ZR3_CLIENT(mysql_escape_string);
  if (real) return real(to, from, from_length);
  if (to) *to = '\0';
  return 0;
}

// Prepared statements (the history rows of stored records).
MYSQL_STMT* STDCALL mysql_stmt_init(MYSQL* mysql) {
  ZR3_CLIENT(mysql_stmt_init);
  return real ? real(mysql) : nullptr;
}

int STDCALL mysql_stmt_prepare(MYSQL_STMT* stmt, const char* query, unsigned long length) {
  ZR3_CLIENT(mysql_stmt_prepare);
  return real ? real(stmt, query, length) : 1;
}

my_bool STDCALL mysql_stmt_bind_param(MYSQL_STMT* stmt, MYSQL_BIND* bind) {
  ZR3_CLIENT(mysql_stmt_bind_param);
  return real ? real(stmt, bind) : my_bool{1};
}

int STDCALL mysql_stmt_execute(MYSQL_STMT* stmt) {
  ZR3_CLIENT(mysql_stmt_execute);
  return real ? real(stmt) : 1;
}

unsigned int STDCALL mysql_stmt_errno(MYSQL_STMT* stmt) {
  ZR3_CLIENT(mysql_stmt_errno);
  return real ? real(stmt) : 0;
}

const char* STDCALL mysql_stmt_error(MYSQL_STMT* stmt) {
  ZR3_CLIENT(mysql_stmt_error);
  return real ? real(stmt) : "";
}

my_bool STDCALL mysql_stmt_close(MYSQL_STMT* stmt) {
  ZR3_CLIENT(mysql_stmt_close);
  return real ? real(stmt) : my_bool{1};
}

}  // extern "C"
