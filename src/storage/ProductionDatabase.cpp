#include "storage/ProductionDatabase.h"

#include <mysql.h>

#include <charconv>
#include <cstdio>
#include <exception>

#include "app/Cp1251.h"

namespace zr3 {

namespace {

constexpr const char* kDevices = "`zr3`.`adevices`";
constexpr const char* kHistory = "`zr3`.`ahistory`";
constexpr const char* kVestora = "`zr3`.`vestora`";

// A backquote inside the name is doubled, so the name cannot end its own quoting: a`b becomes
// `a``b`.
std::string Backquote(const std::string& name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

// Adds the quotes without escaping, so the value must hold no quote or backslash of its own. Free
// text goes through Text() instead.
std::string Quoted(const std::string& v) { return "'" + v + "'"; }
// Numbers travel as quoted text, which the server converts to the column's type: -5 is sent as
// '-5'.
std::string Num(int64_t v) { return Quoted(std::to_string(v)); }

// Runs an operation body, turning an escaping exception into the error text.
template <typename F>
bool Guarded(std::string& errorText, F&& body) {
  // Both catch branches fall through to the final return, so the caller still reaches HandOut with
  // errorText filled and no exception leaves the operation.
  try {
    return body();
  } catch (const std::exception& e) {
    errorText = cp1251::TruncateChars(std::string("Exception: ") + e.what(), 255);
  } catch (...) {
    errorText = "Exception: unknown";
  }
  return false;
}

// A stored result that is freed on every way out of the block that took it,
// an exception included.
class StoredResult {
 public:
  // mysql_store_result moves the complete result to the client, which frees the connection for the
  // next statement. A null result means either an error or a statement that returns no rows; this
  // class does not tell the two apart, so a caller that expects rows has to test it.
  explicit StoredResult(MYSQL* mysql) : res_(mysql ? mysql_store_result(mysql) : nullptr) {}
  ~StoredResult() {
    if (res_) mysql_free_result(res_);
  }
  // A copy would free the same result twice.
  StoredResult(const StoredResult&) = delete;
  StoredResult& operator=(const StoredResult&) = delete;
  MYSQL_RES* get() const { return res_; }
  explicit operator bool() const { return res_ != nullptr; }

 private:
  MYSQL_RES* res_;
};

}  // namespace

// Defined here because the header only forward-declares st_mysql. The unique_ptr does not call it
// for a null handle.
void ProductionDatabase::MysqlCloser::operator()(st_mysql* m) const { mysql_close(m); }

ProductionDatabase::~ProductionDatabase() {
  connected_ = false;
  mysql_.reset();
}

void ProductionDatabase::SetTimeouts(const Timeouts& t) {
  timeouts_ = t;
  if (!mysql_.get()) return;
  // The library's own reconnect copies the handle's options.
  mysql_options(mysql_.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeouts_.connectSec);
  mysql_options(mysql_.get(), MYSQL_OPT_READ_TIMEOUT, &timeouts_.readSec);
  mysql_options(mysql_.get(), MYSQL_OPT_WRITE_TIMEOUT, &timeouts_.writeSec);
}

// Milliseconds are dropped and each field is padded with zeros: 7 March 2024, 9:05 becomes
// "2024-03-07 09:05:00".
std::string ProductionDatabase::DateTimeText(const SystemTime& t) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

// std::to_chars writes a decimal point under any locale, so 21.5 gives "21.500". A number too long
// for the buffer makes it fail, and "0.000" is returned instead.
std::string ProductionDatabase::FixedText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  if (r.ec != std::errc()) return "0.000";
  return std::string(buf, r.ptr);
}

std::string ProductionDatabase::ClientErrorText(unsigned code, const std::string& libraryText) {
  // The operator reads Russian; the code stays for the database's administrator.
  struct Text {
    unsigned code;
    const char* text;
  };
  static const Text kTexts[] = {
      {1044, "пользователю закрыт доступ к базе данных"},
      {1045, "сервер отказал в доступе: неверный пользователь или пароль"},
      {1049, "на сервере нет такой базы данных"},
      {1146, "на сервере нет нужной таблицы"},
      {1205, "сервер не дождался освобождения записи"},
      {2002, "не удалось соединиться с сервером базы данных"},
      {2003, "не удалось соединиться с сервером базы данных: сервер не отвечает по адресу и порту"},
      {2005, "неизвестный адрес сервера базы данных"},
      {2006, "сервер базы данных закрыл соединение"},
      {2013, "соединение с сервером базы данных потеряно"},
      {2026, "ошибка защищённого соединения с сервером базы данных"},
  };
  // The library names what it speaks of in quotes after a blank (host,
  // user, table); an apostrophe ("Can't") is not one.
  std::string named;
  if (const auto blank = libraryText.find(" '"); blank != std::string::npos) {
    const auto open = blank + 1;
    const auto close = libraryText.find('\'', open + 1);
    if (close != std::string::npos && close > open + 1)
      named = " «" + libraryText.substr(open + 1, close - open - 1) + "»";
  }
  for (const Text& t : kTexts)
    if (t.code == code) return t.text + named + " (код " + std::to_string(code) + ")";
  if (code == 0) return libraryText;
  return "ошибка сервера базы данных (код " + std::to_string(code) + "): " + libraryText;
}

void ProductionDatabase::SetLibraryError() {
  errno_ = mysql_.get() ? mysql_errno(mysql_.get()) : 0;
  error_ = mysql_.get() ? ClientErrorText(errno_, cp1251::ToUtf8(mysql_error(mysql_.get())))
                        : std::string(kNotConnected);
}

void ProductionDatabase::HandOut(std::string& error) {
  error = error_.empty() ? std::string(kNoError) : error_;
  error_.clear();
}

bool ProductionDatabase::Query(const std::string& sql) {
  if (!mysql_.get()) {
    error_ = kNotConnected;
    return false;
  }
  if (mysql_real_query(mysql_.get(), sql.data(), sql.size()) != 0) {
    SetLibraryError();
    return false;
  }
  // Statements here that return rows are read by their callers; anything
  // else a statement returned is dropped so the connection stays usable.
  return true;
}

std::string ProductionDatabase::Text(const std::string& utf8) {
  const std::string bytes = cp1251::FromUtf8(utf8);
  std::string out(bytes.size() * 2 + 1, '\0');
  unsigned long n;
  {
    n = mysql_.get()
            ? mysql_real_escape_string(mysql_.get(), out.data(), bytes.data(), bytes.size())
            : mysql_escape_string(out.data(), bytes.data(), bytes.size());
  }
  out.resize(n);
  return Quoted(out);
}

bool ProductionDatabase::FetchDeviceColumns() {
  columns_.clear();
  const std::string sql = std::string("DESC ") + kDevices;
  if (mysql_real_query(mysql_.get(), sql.data(), sql.size()) != 0) {
    SetLibraryError();
    return false;
  }
  StoredResult res(mysql_.get());
  if (!res) {
    SetLibraryError();
    return false;
  }
  while (MYSQL_ROW row = mysql_fetch_row(res.get()))
    if (row[0]) columns_.emplace_back(row[0]);
  if (columns_.empty()) {
    error_ = std::string("Не удалось получить список полей таблицы ") + kDevices;
    return false;
  }
  return true;
}

std::string ProductionDatabase::PortError(int port) {
  if (port >= 0 && port <= 65535) return {};
  return "Недопустимый порт базы данных DATA_BASE_PORT=" + std::to_string(port) +
         " в файле Parameters.txt (допустимы значения от 1 до 65535)!";
}

std::string ProductionDatabase::Server::Name() const {
  return port ? host + ":" + std::to_string(port) : host;
}

std::vector<ProductionDatabase::Server> ProductionDatabase::ParseHosts(const std::string& hosts,
                                                                       int defaultPort) {
  std::vector<Server> out;
  size_t pos = 0;
  while (pos <= hosts.size()) {
    size_t comma = hosts.find(',', pos);
    if (comma == std::string::npos) comma = hosts.size();
    std::string item = hosts.substr(pos, comma - pos);
    const auto first = item.find_first_not_of(" \t");
    const auto last = item.find_last_not_of(" \t");
    item = first == std::string::npos ? std::string() : item.substr(first, last - first + 1);
    pos = comma + 1;
    if (item.empty()) continue;
    Server s{item, defaultPort};
    const size_t colon = item.rfind(':');
    // One colon only: "host:port"; an IPv6 address keeps its colons.
    if (colon != std::string::npos && item.find(':') == colon && colon + 1 < item.size()) {
      int port = 0;
      const char* b = item.data() + colon + 1;
      const char* e = item.data() + item.size();
      auto r = std::from_chars(b, e, port);
      if (r.ec == std::errc() && r.ptr == e) s = Server{item.substr(0, colon), port};
    }
    out.push_back(std::move(s));
  }
  // An empty text: the library's default host, as before.
  if (out.empty()) out.push_back(Server{hosts, defaultPort});
  return out;
}

bool ProductionDatabase::ConnectTo(const Server& server, const std::string& socketPath) {
  // The library would take the port modulo 65536 and reach another server.
  const std::string portError = PortError(server.port);
  connected_ = false;
  if (!portError.empty()) {
    error_ = portError;
    return false;
  }
  mysql_.reset(mysql_init(nullptr));
  if (!mysql_.get()) {
    error_ = "Exception: mysql_init";
    return false;
  }
  SetReconnect(true);
  mysql_options(mysql_.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeouts_.connectSec);
  mysql_options(mysql_.get(), MYSQL_OPT_READ_TIMEOUT, &timeouts_.readSec);
  mysql_options(mysql_.get(), MYSQL_OPT_WRITE_TIMEOUT, &timeouts_.writeSec);
  // A reconnect made by the library then speaks cp1251 as well.
  mysql_options(mysql_.get(), MYSQL_SET_CHARSET_NAME, "cp1251");
  if (!mysql_real_connect(mysql_.get(), server.host.c_str(), user_.c_str(), password_.c_str(), "",
                          static_cast<unsigned>(server.port),
                          socketPath.empty() ? nullptr : socketPath.c_str(), 0)) {
    SetLibraryError();
    mysql_.reset();
    return false;
  }
  if (!FetchDeviceColumns() || !Query("SET NAMES cp1251")) {
    mysql_.reset();
    return false;
  }
  threadId_ = mysql_thread_id(mysql_.get());
  connected_ = true;
  current_ = server.Name();
  return true;
}

// Every server of the list in order; the first that answers is used.
bool ProductionDatabase::Reconnect() {
  current_.clear();
  skipped_.clear();
  std::string all;
  for (const Server& server : servers_) {
    if (ConnectTo(server, socketPath_)) {
      skipped_ = all;
      return true;
    }
    if (servers_.size() == 1) return false;  // the library's text alone, as always
    all += (all.empty() ? "" : "; ") + server.Name() + ": " + error_;
  }
  error_ = all;
  return false;
}

bool ProductionDatabase::Connect(const std::string& host, const std::string& user,
                                 const std::string& password, int port, std::string& error,
                                 const std::string& socketPath) {
  bool ok = Guarded(error_, [&] {
    servers_ = ParseHosts(host, port);
    user_ = user;
    password_ = password;
    socketPath_ = socketPath;
    return Reconnect();
  });
  HandOut(error);
  return ok;
}

void ProductionDatabase::Disconnect(std::string& error) {
  {
    connected_ = false;
    mysql_.reset();
  }
  HandOut(error);
}

bool ProductionDatabase::IsConnected() const { return connected_; }

std::vector<std::string> ProductionDatabase::DeviceColumns() const { return columns_; }

void ProductionDatabase::SetReconnect(bool on) {
  if (!mysql_.get()) return;
  my_bool reconnect = on ? 1 : 0;
  mysql_options(mysql_.get(), MYSQL_OPT_RECONNECT, &reconnect);
}

bool ProductionDatabase::CheckConnection() {
  if (!connected_) {
    error_ = kNotConnected;
    return false;
  }
  if (!mysql_.get() || mysql_ping(mysql_.get()) != 0) {
    // The server in use is gone (the library's own reconnect to it failed
    // inside the ping): the list again, from its first server.
    if (servers_.size() > 1 && Reconnect()) return true;
    error_ = kNotConnected;
    return false;
  }
  // The library reconnects inside the ping; a new session needs the
  // character set again.
  unsigned long id = mysql_thread_id(mysql_.get());
  if (id != threadId_) {
    static const std::string names = "SET NAMES cp1251";
    if (mysql_real_query(mysql_.get(), names.data(), names.size()) != 0) {
      error_ = kNotConnected;
      return false;
    }
    threadId_ = id;
  }
  return true;
}

bool ProductionDatabase::ExecuteQuery(const std::string& sql, std::string& error) {
  bool ok = Guarded(error_, [&] {
    if (Query(sql)) {
      StoredResult discarded(mysql_.get());
      return true;
    }
    connected_ = false;
    return false;
  });
  HandOut(error);
  return ok;
}

bool ProductionDatabase::UpdateDeviceRecord(uint32_t serial, const DeviceUpdateRequest& request,
                                            std::string& error) {
  bool ok = Guarded(error_, [&] {
    bool missing = false;
    return CheckConnection() && UpdateDevice(serial, request, missing);
  });
  HandOut(error);
  return ok;
}

bool ProductionDatabase::UpdateDevice(uint32_t serial, const DeviceUpdateRequest& request,
                                      bool& missing) {
  missing = false;
  const int32_t s = static_cast<int32_t>(serial);
  std::string sql = std::string("SELECT * FROM ") + kDevices + " WHERE `serial`=" + Num(s) +
                    " ORDER BY `id` DESC LIMIT 1";
  if (!Query(sql)) return false;
  std::string id;
  {
    StoredResult res(mysql_.get());
    if (!res) {
      SetLibraryError();
      return false;
    }
    const unsigned nf = mysql_num_fields(res.get());
    MYSQL_ROW row = mysql_num_rows(res.get()) > 0 ? mysql_fetch_row(res.get()) : nullptr;
    if (row) {
      for (unsigned i = 0; i < nf; ++i) {
        MYSQL_FIELD* f = mysql_fetch_field_direct(res.get(), i);
        if (f && std::string(f->name) == "id" && row[i]) id = row[i];
      }
    }
    if (!row || id.empty()) {
      char buf[160];
      std::snprintf(buf, sizeof buf,
                    "В базе данных MySQL не найдена запись для прибора с номером %.6u!",
                    static_cast<unsigned>(serial));
      error_ = buf;
      missing = true;
      return false;
    }
  }
  // The ids of this table are integers; anything else is refused rather
  // than placed into a statement.
  for (char c : id)
    if (c < '0' || c > '9') {
      error_ = "Exception: invalid id";
      return false;
    }
  std::string list;
  for (const std::string& c : columns_) {
    if (c == "id") continue;
    if (!list.empty()) list += ", ";
    list += Backquote(c);
  }
  if (!Query(std::string("INSERT INTO ") + kHistory + " (" + list + ") SELECT " + list + " FROM " +
             kDevices + " WHERE `id`=" + Quoted(id) + ";"))
    return false;

  using F = DeviceUpdateRequest::Field;
  std::vector<std::string> set;
  const std::pair<F, const char*> ints[] = {{F::kInterface1, "interface1"},
                                            {F::kInterface2, "interface2"},
                                            {F::kSdCard, "sd_card"},
                                            {F::kPower, "power"}};
  for (auto [f, name] : ints)
    if (request.flags[f]) set.push_back(Backquote(name) + "=" + Num(request.values[f]));
  if (request.flags[F::kVerify]) {
    set.push_back("`verify`=" + (request.values[F::kVerify] > 0 ? Quoted(DateTimeText(request.date))
                                                                : std::string("NULL")));
    set.push_back("`verified`=" + Num(request.values[F::kVerify]));
  }
  if (request.flags[F::kPacked])
    set.push_back(std::string("`packed`=") + (request.values[F::kPacked] ? "NOW()" : "NULL"));
  if (request.flags[F::kShipped])
    set.push_back(std::string("`shipped`=") + (request.values[F::kShipped] ? "NOW()" : "NULL"));
  if (request.flags[F::kLocation]) set.push_back("`location`=" + Num(request.values[F::kLocation]));
  set.push_back("`comment`=" + Text(cp1251::TruncateChars(request.comment, 511)));
  set.push_back("`updated`=NOW()");
  std::string joined;
  for (const std::string& item : set) joined += (joined.empty() ? "" : ", ") + item;
  return Query(std::string("UPDATE ") + kDevices + " SET " + joined + " WHERE `id`=" + Quoted(id));
}

bool ProductionDatabase::SyncProduced(const ResultsRecord& r) {
  return Query(std::string("UPDATE ") + kVestora +
               " SET `produced`=" + Quoted(DateTimeText(r.produced)) +
               ", `engineer`=" + Text(r.engineer) + " WHERE `serial`=" + Num(r.Serial()));
}

bool ProductionDatabase::SyncMaker(const ResultsRecord& r) {
  return Query(std::string("UPDATE ") + kVestora + " SET `manufacturer`=" + Text(r.manufacturer) +
               ", `stateregister`=" + Text(r.stateRegister) + " WHERE `serial`=" + Num(r.Serial()));
}

bool ProductionDatabase::StoreRow(const ResultsRecord& r) {
  // Inside a transaction: the first failure ends the store.
  if (!Query(std::string("INSERT INTO `zr3`.`vestora` (`id`) VALUES (NULL);"))) return false;
  const uint64_t id = mysql_insert_id(mysql_.get());
  if (id == 0) {
    error_ = "Exception: no insert id";
    return false;
  }
  std::string set;
  auto add = [&](const char* col, const std::string& value) {
    set += std::string(set.empty() ? "" : ", ") + "`" + col + "`=" + value;
  };
  add("serial", Num(r.Serial()));
  add("date", "NOW()");
  add("mdbdate", Quoted(DateTimeText(r.date)));
  add("poveritel", Text(r.verifier));
  add("mode", Num(static_cast<uint32_t>(r.mode)));
  add("version", Quoted(r.VersionHex()));
  add("a1", Quoted(r.ArchiveFullHex(0)));
  add("a2", Quoted(r.ArchiveFullHex(1)));
  add("c1", Quoted(r.CurrentFullHex(0)));
  add("c2", Quoted(r.CurrentFullHex(1)));
  add("printdate", Quoted(DateTimeText(r.printDate)));
  add("kalibr", Quoted(r.CalibrationHex()));
  add("kalibrdatalen", Num(static_cast<uint32_t>(r.calibrationLength)));
  add("kalibrcrc", Num(r.calibrationCrc));
  add("ext_temp", Quoted(FixedText(r.extTemperature)));
  add("ext_pres", Quoted(FixedText(r.extPressure)));
  add("ext_hum", Quoted(FixedText(r.extHumidity)));
  add("manufacturer", Text(r.manufacturer));
  add("stateregister", Text(r.stateRegister));
  add("engineer", Text(r.engineer));
  add("periodical", Num(static_cast<uint32_t>(r.periodical)));
  add("produced", Quoted(DateTimeText(r.produced)));
  return Query(std::string("UPDATE ") + kVestora + " SET " + set +
               " WHERE `id`=" + Num(static_cast<int64_t>(id))) &&
         SyncMaker(r) && SyncProduced(r);
}

// The library must not reconnect inside a transaction: the statements after
// it would run on a new session, each committed on its own.
bool ProductionDatabase::Begin() {
  SetReconnect(false);
  if (Query("START TRANSACTION")) {
    threadId_ = mysql_thread_id(mysql_.get());
    return true;
  }
  SetReconnect(true);
  return false;
}

bool ProductionDatabase::Commit() {
  const bool ok = mysql_thread_id(mysql_.get()) == threadId_ && Query("COMMIT");
  SetReconnect(true);
  return ok;
}

void ProductionDatabase::Rollback() {
  const std::string kept = error_;
  if (mysql_.get()) {
    static const std::string sql = "ROLLBACK";
    if (mysql_real_query(mysql_.get(), sql.data(), sql.size()) != 0) {
      // The session is gone, and the server dropped what it held with it.
    }
  }
  SetReconnect(true);
  error_ = kept;
}

ProductionDatabase::StoreResult ProductionDatabase::StoreVerification(
    const ResultsRecord& record, const DeviceUpdateRequest& request, std::string& error) {
  StoreResult result = StoreResult::kFailed;
  // A transaction the server chose to end (a deadlock with another station's,
  // a conflict between the nodes of a cluster) left nothing: it is sent again.
  constexpr int kAttempts = 3;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    errno_ = 0;
    result = StoreOnce(record, request);
    if (result != StoreResult::kFailed || (errno_ != 1213 && errno_ != 1205)) break;
  }
  if (result == StoreResult::kFailed || result == StoreResult::kUnknown) {
    // Let the next operation find out whether the server is still there.
    if (error_.empty()) error_ = kNotConnected;
  }
  HandOut(error);
  return result;
}

ProductionDatabase::StoreResult ProductionDatabase::StoreOnce(const ResultsRecord& record,
                                                              const DeviceUpdateRequest& request) {
  StoreResult result = StoreResult::kFailed;
  Guarded(error_, [&] {
    if (!CheckConnection() || !Begin()) return false;
    bool missing = false;
    if (!StoreRow(record) || (!UpdateDevice(record.Serial(), request, missing) && !missing)) {
      Rollback();
      return false;
    }
    const std::string deviceError = missing ? error_ : std::string();
    error_.clear();
    if (!Commit()) {
      // Sent, but no answer: the server may have committed it.
      const unsigned code = mysql_errno(mysql_.get());
      result =
          code == 2013 || code == 2006 || code == 0 ? StoreResult::kUnknown : StoreResult::kFailed;
      return false;
    }
    error_ = deviceError;
    result = missing ? StoreResult::kDeviceMissing : StoreResult::kStored;
    return true;
  });
  return result;
}

bool ProductionDatabase::HasCopy(const ResultsRecord& record, bool& found, std::string& error) {
  std::vector<ResultsRecord> rows;
  found = false;
  bool ok = Guarded(error_,
                    [&] { return CheckConnection() && SelectRows(LatestCopyQuery(record), rows); });
  found = ok && !rows.empty();
  HandOut(error);
  return ok;
}

DeviceUpdateRequest ProductionDatabase::VerifiedRequest(const SystemTime& printDate) {
  DeviceUpdateRequest request;
  request.flags[DeviceUpdateRequest::kVerify] = 1;
  request.values[DeviceUpdateRequest::kVerify] = 1;
  request.date = printDate;
  request.comment = "Установка даты поверки";
  return request;
}

bool ProductionDatabase::StoreVerificationRow(const ResultsRecord& record, std::string& error) {
  bool ok = Guarded(error_, [&] {
    if (!CheckConnection() || !Begin()) return false;
    if (!StoreRow(record)) {
      Rollback();
      return false;
    }
    return Commit();
  });
  HandOut(error);
  return ok;
}

bool ProductionDatabase::SyncProducedAndEngineer(const ResultsRecord& record, std::string& error) {
  bool ok = Guarded(error_, [&] { return CheckConnection() && SyncProduced(record); });
  HandOut(error);
  return ok;
}

bool ProductionDatabase::SyncMakerAndRegister(const ResultsRecord& record, std::string& error) {
  bool ok = Guarded(error_, [&] { return CheckConnection() && SyncMaker(record); });
  HandOut(error);
  return ok;
}

bool ProductionDatabase::SelectRows(const std::string& sql, std::vector<ResultsRecord>& rows) {
  if (!Query(sql)) return false;
  StoredResult stored(mysql_.get());
  if (!stored) {
    SetLibraryError();
    return false;
  }
  MYSQL_RES* res = stored.get();
  const unsigned nf = mysql_num_fields(res);
  std::vector<std::string> names(nf);
  for (unsigned i = 0; i < nf; ++i) names[i] = mysql_fetch_field_direct(res, i)->name;
  auto find = [&](const char* name) -> int {
    for (unsigned i = 0; i < nf; ++i)
      if (names[i] == name) return static_cast<int>(i);
    return -1;
  };
  const int cId = find("id"), cMdbdate = find("mdbdate"), cPov = find("poveritel"),
            cMode = find("mode"), cVersion = find("version"), cA1 = find("a1"), cA2 = find("a2"),
            cC1 = find("c1"), cC2 = find("c2"), cPrint = find("printdate"),
            cKalibr = find("kalibr"), cLen = find("kalibrdatalen"), cCrc = find("kalibrcrc"),
            cTemp = find("ext_temp"), cPres = find("ext_pres"), cHum = find("ext_hum"),
            cMaker = find("manufacturer"), cReg = find("stateregister"), cEng = find("engineer"),
            cPer = find("periodical"), cProd = find("produced");
  bool ok = true;
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    auto text = [&](int c) -> std::string {
      return c >= 0 && row[c] ? std::string(row[c]) : std::string();
    };
    auto integer = [&](int c) -> int64_t {
      const std::string t = text(c);
      int64_t v = 0;
      std::from_chars(t.data(), t.data() + t.size(), v);
      return v;
    };
    auto real = [&](int c) -> float {
      const std::string t = text(c);
      double v = 0;
      std::from_chars(t.data(), t.data() + t.size(), v);
      return static_cast<float>(v);
    };
    auto date = [&](int c) {
      SystemTime t;
      const std::string s = text(c);
      if (!s.empty() && s.rfind("0000-00-00", 0) != 0) SystemTime::FromIsoText(s, t);
      t.milliseconds = 0;
      return t;
    };
    ResultsRecord r;
    r.index = static_cast<int32_t>(integer(cId));
    r.date = date(cMdbdate);
    r.printDate = date(cPrint);
    r.verifier = cp1251::ToUtf8(text(cPov));
    r.mode = static_cast<int32_t>(integer(cMode));
    bool hexOk = r.SetVersionFromHex(text(cVersion)) && r.SetArchiveFromHex(0, text(cA1)) &&
                 r.SetArchiveFromHex(1, text(cA2)) && r.SetCurrentFromHex(0, text(cC1)) &&
                 r.SetCurrentFromHex(1, text(cC2)) && r.SetCalibrationFromHex(text(cKalibr));
    r.calibrationLength = static_cast<int32_t>(integer(cLen));
    r.calibrationCrc = static_cast<uint16_t>(integer(cCrc));
    r.extTemperature = real(cTemp);
    r.extPressure = real(cPres);
    r.extHumidity = real(cHum);
    r.manufacturer = cp1251::ToUtf8(text(cMaker));
    r.stateRegister = cp1251::ToUtf8(text(cReg));
    r.engineer = cp1251::ToUtf8(text(cEng));
    r.periodical = static_cast<int32_t>(integer(cPer));
    r.produced = date(cProd);
    if (!hexOk) {
      error_ = "Неверный шестнадцатеричный текст в строке " + text(cId);
      ok = false;
      break;
    }
    rows.push_back(std::move(r));
  }
  return ok;
}

bool ProductionDatabase::SelectVerificationRows(const std::string& sql,
                                                std::vector<ResultsRecord>& rows,
                                                std::string& error) {
  rows.clear();
  bool ok = Guarded(error_, [&] { return CheckConnection() && SelectRows(sql, rows); });
  HandOut(error);
  return ok;
}

// StoreRow adds a new row each time it runs, so one record can have several copies; the highest id
// is the newest. The date is compared to the second.
std::string ProductionDatabase::LatestCopyQuery(const ResultsRecord& record) {
  return std::string("SELECT * FROM `zr3`.`vestora` WHERE `serial`='") +
         std::to_string(record.Serial()) + "' AND `mdbdate`='" + DateTimeText(record.date) +
         "' ORDER BY `id` DESC LIMIT 1";
}

bool ProductionDatabase::UpdateReportData(int64_t id, const ResultsRecord& record,
                                          std::string& error) {
  bool ok = Guarded(error_, [&] {
    if (Query(std::string("UPDATE ") + kVestora + " SET `poveritel`=" + Text(record.verifier) +
              ", `printdate`=" + Quoted(DateTimeText(record.printDate)) +
              ", `periodical`=" + Num(record.periodical) + " WHERE `id`=" + Num(id)))
      return true;
    connected_ = false;
    return false;
  });
  HandOut(error);
  return ok;
}

}  // namespace zr3
