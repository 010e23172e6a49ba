// The production database against a real MariaDB server on loopback
// (tests/proddb/mariadb.sh): the stored verification row, the device update
// with its history copy, a server restarted, unreachable or frozen.
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "storage/ProductionDatabase.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"

// POSIX leaves it to the program to declare this variable; posix_spawnp needs it to pass the
// environment on to the script.
extern char** environ;

namespace zr3 {
namespace {

const std::string& kDir = test::kServerDir;
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new test::SuiteServerEnvironment);

std::string ReadTrimmed(const std::string& path) { return test::ServerFileLine(path); }
int RunScript(const std::string& command, const std::string& dir = kDir) {
  return test::RunServerScript(command, dir);
}
unsigned Port(const std::string& dir = kDir) { return test::ServerPort(dir); }
std::string Password(const std::string& dir = kDir) { return test::ServerPassword(dir); }
pid_t ServerPid(const std::string& dir) {
  return static_cast<pid_t>(std::stol(ReadTrimmed(dir + "/mysqld.pid")));
}

// A second server of a test's own, for tests that restart or freeze theirs
// while the other tests (perhaps running in parallel) use the shared one.
class OwnServer {
 public:
  // The name becomes part of the folder, for example mariadb-restart next to mariadb, which keeps
  // the port and password files of the servers apart.
  explicit OwnServer(const std::string& name) : dir_(kDir + "-" + name) {
    ok_ = RunScript("start", dir_) == 0;
  }
  // Runs also when an assertion leaves the test early, and after a failed start, so no server
  // process stays behind.
  ~OwnServer() { RunScript("stop", dir_); }
  bool Ok() const { return ok_; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  bool ok_;
};

// A plain UTF-8 connection that checks what the server holds.
class RawConnection {
 public:
  explicit RawConnection(const std::string& dir = kDir) {
    m_ = mysql_init(nullptr);
    // Has to be set before connecting. With it, texts from the server can be compared directly
    // with the UTF-8 literals in this source.
    mysql_options(m_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    connected_ = mysql_real_connect(m_, "127.0.0.1", "zr3test", Password(dir).c_str(), "zr3",
                                    Port(dir), nullptr, 0) != nullptr;
  }
  ~RawConnection() { mysql_close(m_); }
  bool Ok() const { return connected_; }
  // Reports a failure with the SQL and the server's message, then returns false so that the caller
  // can end the test with ASSERT_TRUE.
  bool Exec(const std::string& sql) {
    if (mysql_query(m_, sql.c_str()) != 0) {
      ADD_FAILURE() << sql << ": " << mysql_error(m_);
      return false;
    }
    // A result must be fetched and released before the next query, or the library refuses that one
    // as out of sync. Statements without a result give null here.
    if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
    return true;
  }
  // The first row as column name -> text ("NULL" for NULL).
  std::map<std::string, std::string> Row(const std::string& sql) {
    // An empty map means that the query failed or found no row; only the first case also records a
    // test failure.
    std::map<std::string, std::string> out;
    if (mysql_query(m_, sql.c_str()) != 0) {
      ADD_FAILURE() << sql << ": " << mysql_error(m_);
      return out;
    }
    MYSQL_RES* r = mysql_store_result(m_);
    if (!r) return out;
    if (MYSQL_ROW row = mysql_fetch_row(r)) {
      // The library marks SQL NULL with a null pointer, which must not be turned into a string.
      for (unsigned i = 0; i < mysql_num_fields(r); ++i)
        out[mysql_fetch_field_direct(r, i)->name] = row[i] ? row[i] : "NULL";
    }
    mysql_free_result(r);
    return out;
  }
  std::string Value(const std::string& sql) {
    auto row = Row(sql);
    // The map is sorted by column name, so begin() is the first name in the alphabet, not the
    // first selected column. Use this with queries for a single column.
    return row.empty() ? "<none>" : row.begin()->second;
  }

 private:
  MYSQL* m_;
  bool connected_;
};

ResultsRecord MakeRecord(uint32_t serial, bool compact) {
  ResultsRecord r;
  for (size_t i = 0; i < r.version.bytes.size(); ++i)
    r.version.bytes[i] = static_cast<uint8_t>(i * 7);
  r.version.SetSerialNumber(serial);
  r.version.SetPlatformWord(compact ? 0x0302 : 0x0500);
  for (int k = 0; k < 2; ++k) {
    for (size_t i = 0; i < r.archive[k].bytes.size(); ++i)
      r.archive[k].bytes[i] = static_cast<uint8_t>(i + k);
    for (size_t i = 0; i < r.current[k].bytes.size(); ++i)
      r.current[k].bytes[i] = static_cast<uint8_t>(3 * i + k);
  }
  for (size_t i = 0; i < r.calibration.size(); ++i) r.calibration[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < r.calibrationFull.size(); ++i)
    r.calibrationFull[i] = static_cast<uint8_t>(255 - i);
  r.mode = 1;
  r.date = {2025, 3, 0, 4, 10, 20, 30, 0};
  r.printDate = {2025, 3, 0, 5, 11, 0, 1, 0};
  r.verifier = "О'Брайен Д.Ж. \\ Ёжиков";
  r.calibrationLength = 240;
  r.calibrationCrc = 0xA55A;
  r.extTemperature = 22.5f;
  r.extPressure = 100.75f;
  r.extHumidity = 41.25f;
  r.manufacturer = "KELVORAN";
  r.stateRegister = "61127-17";
  r.engineer = "Д'Артаньян Ш.";
  r.produced = {2024, 12, 0, 30, 0, 0, 0, 0};
  r.periodical = 1;
  return r;
}

// Starts each test with an open connection to the shared server and short timeouts, so a fault
// shows up in seconds.
struct ProdDbTest : ::testing::Test {
  ProductionDatabase db;
  std::string error;
  void SetUp() override {
    ProductionDatabase::Timeouts t;
    t.connectSec = 2;
    t.readSec = 2;
    t.writeSec = 2;
    db.SetTimeouts(t);
    ASSERT_TRUE(db.Connect("127.0.0.1", "zr3test", Password(), Port(), error)) << error;
    // Success also fills error with a text, so callers must go by the return value and not by an
    // empty string.
    EXPECT_EQ(error, "Операция успешно завершена!");
  }
};

TEST_F(ProdDbTest, StoredRowCarriesAll22ColumnsAndSyncsTheSerial) {
  RawConnection raw;
  ASSERT_TRUE(raw.Ok());
  ASSERT_TRUE(raw.Exec("DELETE FROM vestora WHERE serial=15000001"));
  ASSERT_TRUE(
      raw.Exec("INSERT INTO vestora (serial, manufacturer, engineer) VALUES "
               "(15000001, 'VUD', 'старый')"));
  const ResultsRecord r = MakeRecord(15000001, true);
  ASSERT_TRUE(db.StoreVerificationRow(r, error)) << error;
  auto row = raw.Row("SELECT * FROM vestora WHERE serial=15000001 ORDER BY id DESC LIMIT 1");
  const std::map<std::string, std::string> want{
      {"serial", "15000001"},
      {"mdbdate", "2025-03-04 10:20:30"},
      {"poveritel", "О'Брайен Д.Ж. \\ Ёжиков"},
      {"mode", "1"},
      {"version", r.VersionHex()},
      {"a1", r.ArchiveFullHex(0)},
      {"a2", r.ArchiveFullHex(1)},
      {"c1", r.CurrentFullHex(0)},
      {"c2", r.CurrentFullHex(1)},
      {"printdate", "2025-03-05 11:00:01"},
      {"kalibr", ToHexText(r.calibration)},
      {"kalibrdatalen", "240"},
      {"kalibrcrc", "42330"},
      {"ext_temp", "22.5"},
      {"ext_pres", "100.75"},
      {"ext_hum", "41.25"},
      {"manufacturer", "KELVORAN"},
      {"stateregister", "61127-17"},
      {"engineer", "Д'Артаньян Ш."},
      {"periodical", "1"},
      {"produced", "2024-12-30 00:00:00"},
  };
  for (const auto& [col, value] : want) EXPECT_EQ(row[col], value) << col;
  EXPECT_NE(row["date"], "NULL");     // the server's NOW()
  EXPECT_EQ(row.size(), 23u);         // id and the 22 columns
  EXPECT_EQ(row["a1"].size(), 572u);  // full blocks even for a compact device
  EXPECT_EQ(row["kalibr"].size(), 512u);
  // The older copy of the serial now carries the same maker and production data.
  EXPECT_EQ(raw.Value("SELECT concat(manufacturer, '/', engineer, '/', produced) FROM vestora "
                      "WHERE serial=15000001 ORDER BY id LIMIT 1"),
            "KELVORAN/Д'Артаньян Ш./2024-12-30 00:00:00");

  // Read back through the same conversion the report-data change uses.
  std::vector<ResultsRecord> rows;
  ASSERT_TRUE(db.SelectVerificationRows(ProductionDatabase::LatestCopyQuery(r), rows, error))
      << error;
  ASSERT_EQ(rows.size(), 1u);
  ResultsRecord want2 = r;
  want2.index = rows[0].index;
  want2.date.dayOfWeek = rows[0].date.dayOfWeek;
  want2.printDate.dayOfWeek = rows[0].printDate.dayOfWeek;
  want2.produced.dayOfWeek = rows[0].produced.dayOfWeek;
  want2.calibrationFull = {};  // a compact device keeps only its compact calibration block
  EXPECT_TRUE(rows[0] == want2);

  ResultsRecord changed = rows[0];
  changed.verifier = "Новиков Н.'Н.";
  changed.printDate = {2025, 4, 0, 1, 9, 0, 0, 0};
  changed.periodical = 0;
  ASSERT_TRUE(db.UpdateReportData(rows[0].index, changed, error)) << error;
  EXPECT_EQ(raw.Value("SELECT concat(poveritel, '/', printdate, '/', periodical) FROM vestora "
                      "WHERE id=" +
                      std::to_string(rows[0].index)),
            "Новиков Н.'Н./2025-04-01 09:00:00/0");
}

TEST_F(ProdDbTest, UnsetProductionDateTravelsAsZeros) {
  RawConnection raw;
  ASSERT_TRUE(raw.Ok());
  ResultsRecord r = MakeRecord(15000004, false);
  r.produced = {};
  ASSERT_TRUE(db.StoreVerificationRow(r, error)) << error;
  EXPECT_EQ(raw.Value(
                "SELECT produced FROM vestora WHERE serial=15000004 ORDER BY id DESC LIMIT 1"),
            "0000-00-00 00:00:00");
  std::vector<ResultsRecord> rows;
  ASSERT_TRUE(db.SelectVerificationRows(ProductionDatabase::LatestCopyQuery(r), rows, error));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].produced.IsZero());
}

TEST_F(ProdDbTest, DeviceUpdateKeepsAHistoryCopy) {
  RawConnection raw;
  ASSERT_TRUE(raw.Ok());
  ASSERT_TRUE(raw.Exec("DELETE FROM adevices WHERE serial=654321"));
  ASSERT_TRUE(raw.Exec("DELETE FROM ahistory WHERE serial=654321"));
  ASSERT_TRUE(
      raw.Exec("INSERT INTO adevices (serial, model, comment, verified, packed) VALUES "
               "(654321, 3, 'старое', 0, '2020-01-01 00:00:00')"));
  const std::string oldId = raw.Value("SELECT id FROM adevices WHERE serial=654321");
  DeviceUpdateRequest req;
  using F = DeviceUpdateRequest::Field;
  req.flags[F::kVerify] = 1;
  req.values[F::kVerify] = 1;
  req.flags[F::kInterface1] = 1;
  req.values[F::kInterface1] = 5;
  req.flags[F::kPacked] = 1;  // value 0: NULL
  req.flags[F::kShipped] = 1;
  req.values[F::kShipped] = 1;  // now
  req.comment = "Установка даты поверки";
  req.date = {2025, 3, 0, 5, 11, 0, 1, 0};
  ASSERT_TRUE(db.UpdateDeviceRecord(654321, req, error)) << error;
  auto dev = raw.Row("SELECT * FROM adevices WHERE serial=654321");
  EXPECT_EQ(dev["id"], oldId);
  EXPECT_EQ(dev["verify"], "2025-03-05 11:00:01");
  EXPECT_EQ(dev["verified"], "1");
  EXPECT_EQ(dev["interface1"], "5");
  EXPECT_EQ(dev["interface2"], "NULL");  // not asked for
  EXPECT_EQ(dev["packed"], "NULL");
  EXPECT_NE(dev["shipped"], "NULL");
  EXPECT_NE(dev["updated"], "NULL");
  EXPECT_EQ(dev["comment"], "Установка даты поверки");
  auto hist = raw.Row("SELECT * FROM ahistory WHERE serial=654321");
  EXPECT_NE(hist["id"], "NULL");
  EXPECT_EQ(hist["comment"], "старое");  // the row as it was before the update
  EXPECT_EQ(hist["packed"], "2020-01-01 00:00:00");
  EXPECT_EQ(hist["model"], "3");

  // verified 0 clears the verification date.
  req = DeviceUpdateRequest{};
  req.flags[F::kVerify] = 1;
  req.comment = "Снятие";
  ASSERT_TRUE(db.UpdateDeviceRecord(654321, req, error)) << error;
  EXPECT_EQ(raw.Value("SELECT ifnull(verify, 'NULL') FROM adevices WHERE serial=654321"), "NULL");
  EXPECT_EQ(raw.Value("SELECT count(*) FROM ahistory WHERE serial=654321"), "2");
}

TEST_F(ProdDbTest, SerialWithoutDeviceRowIsReportedWithSixDigits) {
  RawConnection raw;
  ASSERT_TRUE(raw.Ok());
  // Short numbers are filled up with zeros to six digits; longer ones are printed whole and not
  // cut.
  const std::pair<uint32_t, const char*> cases[] = {{42, "000042"}, {1234567, "1234567"}};
  for (auto [serial, digits] : cases) {
    ASSERT_TRUE(raw.Exec("DELETE FROM adevices WHERE serial=" + std::to_string(serial)));
    DeviceUpdateRequest req;
    req.flags[DeviceUpdateRequest::kVerify] = 1;
    EXPECT_FALSE(db.UpdateDeviceRecord(serial, req, error));
    EXPECT_EQ(error, std::string("В базе данных MySQL не найдена запись для прибора с номером ") +
                         digits + "!");
    // The verification row is stored all the same.
    EXPECT_TRUE(db.StoreVerificationRow(MakeRecord(serial, false), error)) << error;
  }
  // A missing device row is an answer, not a failed statement, so the connection stays open. The
  // next test shows the opposite case.
  EXPECT_TRUE(db.IsConnected());
}

TEST_F(ProdDbTest, FailedStatementDropsTheConnectionUntilTheNextConnect) {
  // No row has to match: a statement that changes nothing still counts as success.
  EXPECT_TRUE(db.ExecuteQuery("UPDATE `zr3`.`vestora` SET `mode`=`mode` WHERE `id`=0", error));
  EXPECT_FALSE(db.ExecuteQuery("UPDATE `zr3`.`nosuchtable` SET x=1", error));
  EXPECT_NE(error.find("nosuchtable"), std::string::npos) << error;
  EXPECT_FALSE(db.IsConnected());
  // No server is needed to see the refusal; the record only serves as an argument.
  const ResultsRecord r = MakeRecord(77, false);
  EXPECT_FALSE(db.StoreVerificationRow(r, error));
  EXPECT_EQ(error, "Нет подключения к базе данных!");
  EXPECT_FALSE(db.SyncMakerAndRegister(r, error));
  EXPECT_EQ(error, "Нет подключения к базе данных!");
  // After a failed statement the operations do not reconnect on their own, so Connect has to be
  // called again.
  ASSERT_TRUE(db.Connect("127.0.0.1", "zr3test", Password(), Port(), error)) << error;
  EXPECT_TRUE(db.SyncMakerAndRegister(r, error)) << error;
}

// Reading the folder opens a descriptor that is counted too. It adds the same to both counts and
// so cancels out.
size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Every way through the client library gives its handles back: connections
// replaced, refused or dropped, and results of found, missing and failed rows.
TEST_F(ProdDbTest, ConnectionsAndResultsLeaveNoDescriptorBehind) {
  // Taken while the connection from SetUp is open, so one connection belongs to this count.
  const size_t before = OpenDescriptors();
  for (int i = 0; i < 20; ++i) {
    // In the first round this replaces the connection still open from SetUp; in later rounds there
    // is none left to replace.
    ASSERT_TRUE(db.Connect("127.0.0.1", "zr3test", Password(), Port(), error)) << error;
    DeviceUpdateRequest req;
    EXPECT_FALSE(db.UpdateDeviceRecord(999999, req, error));  // no such device row
    std::vector<ResultsRecord> rows;
    EXPECT_TRUE(db.SelectVerificationRows("SELECT * FROM `zr3`.`vestora` LIMIT 3", rows, error))
        << error;
    EXPECT_FALSE(db.ExecuteQuery("SELECT * FROM `zr3`.`nosuchtable`", error));  // drops it
    // Refused at login, when a socket already exists that has to be closed again.
    EXPECT_FALSE(db.Connect("127.0.0.1", "zr3test", "wrong-" + Password(), Port(), error));
    // By now nothing is connected any more; the call must cope with that.
    db.Disconnect(error);
  }
  // Opens one connection again to match the state in which the first count was taken.
  ASSERT_TRUE(db.Connect("127.0.0.1", "zr3test", Password(), Port(), error)) << error;
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(ProdDbTest, RestartedServerIsReachedAgainAndStillSpeaksCp1251) {
  OwnServer server("restart");
  ASSERT_TRUE(server.Ok());
  ASSERT_TRUE(db.Connect("127.0.0.1", "zr3test", Password(server.Dir()), Port(server.Dir()), error))
      << error;
  ASSERT_EQ(RunScript("restart", server.Dir()), 0);
  ResultsRecord r = MakeRecord(15000002, false);
  r.verifier = "Щукин Ю.Э. после перезапуска";
  ASSERT_TRUE(db.StoreVerificationRow(r, error)) << error;
  RawConnection raw(server.Dir());
  ASSERT_TRUE(raw.Ok());
  EXPECT_EQ(raw.Value(
                "SELECT poveritel FROM vestora WHERE serial=15000002 ORDER BY id DESC LIMIT 1"),
            "Щукин Ю.Э. после перезапуска");
}

TEST(ProdDbConnectTest, UnreachableServerGivesOneMessageThenNotConnected) {
  const unsigned closedPort = 1;  // nothing listens there on loopback
  ProductionDatabase db;
  ProductionDatabase::Timeouts t;
  t.connectSec = 2;
  db.SetTimeouts(t);
  std::string error;
  EXPECT_FALSE(db.Connect("127.0.0.1", "zr3test", Password(), closedPort, error));
  EXPECT_NE(error.find("не удалось соединиться с сервером базы данных"), std::string::npos)
      << error;
  EXPECT_FALSE(db.IsConnected());
  ResultsRecord r = MakeRecord(1, false);
  DeviceUpdateRequest req;
  std::vector<ResultsRecord> rows;
  EXPECT_FALSE(db.StoreVerificationRow(r, error));
  EXPECT_EQ(error, "Нет подключения к базе данных!");
  EXPECT_FALSE(db.UpdateDeviceRecord(1, req, error));
  EXPECT_EQ(error, "Нет подключения к базе данных!");
  EXPECT_FALSE(db.SelectVerificationRows("SELECT 1", rows, error));
  EXPECT_EQ(error, "Нет подключения к базе данных!");
  EXPECT_FALSE(db.SyncProducedAndEngineer(r, error));
  EXPECT_EQ(error, "Нет подключения к базе данных!");
}

TEST(ProdDbConnectTest, PortOutsideItsRangeIsRefusedNamingTheKey) {
  // Cut to 16 bits, -1 and 2147483647 would both become 65535, a port that looks valid. The range
  // therefore has to be checked on the full number.
  for (const int port : {-1, 65536, 65536 + 3306, 2147483647}) {
    ProductionDatabase db;
    std::string error;
    // 65536 + 3306 would reach the server's own port once cut to 16 bits.
    EXPECT_FALSE(db.Connect("127.0.0.1", "zr3test", Password(), port, error)) << port;
    EXPECT_EQ(error, "Недопустимый порт базы данных DATA_BASE_PORT=" + std::to_string(port) +
                         " в файле Parameters.txt (допустимы значения от 1 до 65535)!");
    EXPECT_FALSE(db.IsConnected());
  }
  EXPECT_EQ(ProductionDatabase::PortError(0), "");  // none given: the library's default
  EXPECT_EQ(ProductionDatabase::PortError(65535), "");
}

TEST(ProdDbConnectTest, WrongPasswordIsRefusedAndNeverShown) {
  ProductionDatabase db;
  std::string error;
  const std::string secret = "Wr0ng-Secret-" + Password();
  EXPECT_FALSE(db.Connect("127.0.0.1", "zr3test", secret, Port(), error));
  EXPECT_NE(error.find("сервер отказал в доступе: неверный пользователь или пароль «zr3test»"),
            std::string::npos)
      << error;
  EXPECT_EQ(error.find(secret), std::string::npos);
  EXPECT_EQ(error.find(Password()), std::string::npos);
}

// The stop signal takes effect a moment later; until then the server still
// answers.
bool WaitStopped(pid_t pid) {
  // At most 500 rounds of 10 ms, so about five seconds before giving up.
  for (int i = 0; i < 500; ++i) {
    // Opened anew in each round, to read the current state and not an old copy.
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The state letter follows the program name in brackets, as in "123 (name) T 1". The name may
    // itself contain a bracket, so the last one counts, and the letter stands two places after it.
    size_t p = stat.rfind(')');
    if (p != std::string::npos && p + 2 < stat.size() && stat[p + 2] == 'T') return true;
    usleep(10000);
  }
  return false;
}

// Lets a frozen server run again, whatever the test's outcome.
struct Thaw {
  pid_t pid;
  // A stopped process does not act on an ordinary termination signal until it is continued, so
  // this has to happen before the server is shut down.
  ~Thaw() { kill(pid, SIGCONT); }
};

TEST_F(ProdDbTest, FrozenServerMakesTheOperationFailInsteadOfHanging) {
  OwnServer server("frozen");
  ASSERT_TRUE(server.Ok());
  // Set before connecting, so the frozen server costs about a second per wait.
  db.SetTimeouts({1, 1, 1});
  ASSERT_TRUE(db.Connect("127.0.0.1", "zr3test", Password(server.Dir()), Port(server.Dir()), error))
      << error;
  const pid_t pid = ServerPid(server.Dir());
  {
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    // Created only after the signal was sent successfully, and before the wait, so a failing
    // assertion from here on still wakes the server. Its block ends before OwnServer is destroyed.
    Thaw thaw{pid};
    // Without this wait the server could still answer the next statement, and the test would fail
    // by chance.
    ASSERT_TRUE(WaitStopped(pid));
    EXPECT_FALSE(db.StoreVerificationRow(MakeRecord(15000003, false), error));
    // The lost connection is reported with the same text as one that was never made.
    EXPECT_EQ(error, "Нет подключения к базе данных!");
  }
  // Running again: the next operation reconnects (with room for a loaded machine).
  db.SetTimeouts({5, 10, 10});
  // Connect is not called again here, so the operation must reopen the connection itself. That
  // differs from a statement the server rejected, after which the caller has to connect.
  EXPECT_TRUE(db.StoreVerificationRow(MakeRecord(15000003, false), error)) << error;
}

}  // namespace
}  // namespace zr3

namespace zr3 {
namespace {

// The operator reads the usual client errors in Russian, with the code the
// administrator looks up; a rare one keeps the library's text beside its code.
TEST(ProdDbErrorText, UsualErrorsInRussianWithTheirCode) {
  struct Case {
    unsigned code;
    const char* library;
    std::string shown;
  } cases[] = {
      {2003, "Can't connect to server on '10.0.0.1' (111)",
       "не удалось соединиться с сервером базы данных: сервер не отвечает по адресу и порту "
       "«10.0.0.1» (код 2003)"},
      {1045, "Access denied for user 'x'@'y'",
       "сервер отказал в доступе: неверный пользователь или пароль «x» (код 1045)"},
      {1146, "Table 'zr3.nosuchtable' doesn't exist",
       "на сервере нет нужной таблицы «zr3.nosuchtable» (код 1146)"},
      {2013, "Lost connection to server during query",
       "соединение с сервером базы данных потеряно (код 2013)"},
      {1062, "Duplicate entry '1' for key 'PRIMARY'",
       "ошибка сервера базы данных (код 1062): Duplicate entry '1' for key 'PRIMARY'"},
      {0, "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProductionDatabase::ClientErrorText(c.code, c.library), c.shown) << c.code;
}

}  // namespace
}  // namespace zr3
