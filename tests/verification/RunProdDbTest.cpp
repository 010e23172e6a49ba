// A verification run with the production database enabled, against a
// throw-away MariaDB server of its own on loopback (tests/proddb/mariadb.sh):
// the copy of the record in `vestora`, the device row marked verified with
// its history copy, and a device the production database does not know.
#include <gtest/gtest.h>
#include <mysql.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "RunRig.h"
#include "support/ServerSql.h"

extern char** environ;

namespace zr3::test {
namespace {

// A folder of this process's own: the production-database suite's fixture
// may stop its server while this program still runs, and ctest runs each
// case as a process of its own, perhaps in parallel.
const std::string kDir =
    std::string(ZR3_BINARY_DIR) + "/tests/mariadb-run-" + std::to_string(getpid());
const std::string kScript = std::string(ZR3_SOURCE_DIR) + "/tests/proddb/mariadb.sh";

int RunScript(const std::string& command) {
  std::string a0 = "bash", a1 = kScript, a2 = command, a3 = kDir;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "bash", nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FirstLine(const std::string& path) {
  std::ifstream f(path);
  std::string s;
  std::getline(f, s);
  return s;
}

class Server {
 public:
  Server() { ok_ = RunScript("start") == 0; }
  ~Server() {
    RunScript("stop");
    // Kept only when the server did not come up: its error.log says why.
    if (ok_) std::filesystem::remove_all(kDir);
  }
  bool Ok() const { return ok_; }
  ProductionDbConnection Connection() const {
    ProductionDbConnection c;
    c.host = "127.0.0.1";
    c.user = "zr3test";
    c.password = FirstLine(kDir + "/password");
    c.port = std::stoi(FirstLine(kDir + "/port"));
    c.enable = 1;
    return c;
  }

 private:
  bool ok_ = false;
};

// A UTF-8 connection of the test's own to look at what the server holds.
class Raw : public test::ServerSql {
 public:
  explicit Raw(const ProductionDbConnection& c)
      : ServerSql(c.host, c.user, c.password, static_cast<unsigned>(c.port)) {}
};

// One test, so that ctest starts one server for it: two servers installed at
// the same moment have been seen to crash the installer.
TEST(RunProdDb, RecordCopiedDeviceMarkedVerifiedAndUnknownDeviceReported) {
  Server server;
  if (!server.Ok()) GTEST_SKIP() << "no MariaDB server (see " << kDir << "/error.log)";
  const ProductionDbConnection conn = server.Connection();
  Raw raw(conn);
  ASSERT_TRUE(raw.Ok());

  {
    SCOPED_TRACE("known device");
    RigOptions o;
    o.calc.serial = 10000201;
    raw.Exec("INSERT INTO adevices (serial, verified, comment) VALUES (10000201, 0, 'собран')");
    RunRig rig(o);
    rig.settings.productionDbEnabled = true;

    const RunOutcome r = rig.Run(&conn);

    EXPECT_TRUE(r.completed);
    EXPECT_EQ(r.verdict, "ГОДЕН");
    EXPECT_FALSE(rig.observer.Has("box", "Ошибка при работе с базой данных MySQL"));
    EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM vestora WHERE serial=10000201"), "1");
    EXPECT_EQ(raw.Value("SELECT poveritel FROM vestora WHERE serial=10000201"), "Иванов И.И.");
    EXPECT_EQ(raw.Value("SELECT printdate FROM vestora WHERE serial=10000201"),
              "2026-01-15 10:00:00");
    EXPECT_EQ(raw.Value("SELECT verified FROM adevices WHERE serial=10000201"), "1");
    EXPECT_EQ(raw.Value("SELECT verify FROM adevices WHERE serial=10000201"),
              "2026-01-15 10:00:00");
    EXPECT_EQ(raw.Value("SELECT comment FROM adevices WHERE serial=10000201"),
              "Установка даты поверки");
    // The row as it was before goes to the history.
    EXPECT_EQ(raw.Value("SELECT comment FROM ahistory WHERE serial=10000201"), "собран");
    for (const RunEvent& e : rig.observer.Events())
      EXPECT_EQ(e.text.find(conn.password), std::string::npos) << e.kind << ": " << e.text;
  }
  {
    SCOPED_TRACE("device unknown to the production database");
    RigOptions o;
    o.calc.serial = 10000202;
    RunRig rig(o);
    rig.settings.productionDbEnabled = true;

    const RunOutcome r = rig.Run(&conn);

    EXPECT_TRUE(r.completed);
    EXPECT_EQ(rig.StoredRecords().size(), 1u);
    EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM vestora WHERE serial=10000202"), "1");
    EXPECT_EQ(rig.observer.CountOf("box", "Ошибка при работе с базой данных MySQL: "), 1u);
    EXPECT_TRUE(rig.observer.Has("box",
                                 "Ошибка при работе с базой данных MySQL: В базе данных "
                                 "MySQL не найдена запись для прибора с номером 10000202!"));
  }
}

}  // namespace
}  // namespace zr3::test
