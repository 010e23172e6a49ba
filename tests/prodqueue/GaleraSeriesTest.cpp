// A series of whole runs (one station on the in-process simulators and the
// virtual clock) against a real three-node MariaDB Galera cluster on loopback
// (tests/proddb/galera.sh): the node in use killed in the middle, then all
// three; the series goes on, and every record arrives exactly once.
#include <gtest/gtest.h>
#include <mysql.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "storage/ProductionQueue.h"
#include "verification/RunRig.h"
#include "verification/Station.h"

extern char** environ;

namespace zr3::test {
namespace {

const std::string kScript = std::string(ZR3_SOURCE_DIR) + "/tests/proddb/galera.sh";

class Cluster {
 public:
  Cluster() : dir_(std::string(ZR3_BINARY_DIR) + "/tests/galera-" + std::to_string(getpid())) {
    ok_ = Script({"start", dir_}) == 0;
    std::ifstream f(dir_ + "/ports");
    for (std::string line; std::getline(f, line);) ports_.push_back(std::stoi(line));
    std::ifstream p(dir_ + "/password");
    std::getline(p, password_);
  }
  ~Cluster() { Script({"stop", dir_}); }
  bool Ok() const { return ok_ && ports_.size() == 3; }
  int Port(int node) const { return ports_[node - 1]; }
  bool Kill(int node) { return Script({"kill", dir_, std::to_string(node)}) == 0; }
  bool Revive(int node) { return Script({"revive", dir_, std::to_string(node)}) == 0; }
  ProductionDbConnection Connection() const {
    ProductionDbConnection c;
    for (int n = 1; n <= 3; ++n)
      c.host += (n > 1 ? ", " : "") + std::string("127.0.0.1:") + std::to_string(Port(n));
    c.user = "zr3test";
    c.password = password_;
    c.enable = 1;
    return c;
  }
  // The first column of the first row, on one node.
  std::string Query(int node, const std::string& sql) const {
    MYSQL* m = mysql_init(nullptr);
    std::string out = "<error>";
    if (mysql_real_connect(m, "127.0.0.1", "zr3test", password_.c_str(), "zr3",
                           static_cast<unsigned>(Port(node)), nullptr, 0) &&
        mysql_query(m, sql.c_str()) == 0) {
      out = "<none>";
      if (MYSQL_RES* r = mysql_store_result(m)) {
        if (MYSQL_ROW row = mysql_fetch_row(r)) out = row[0] ? row[0] : "NULL";
        mysql_free_result(r);
      }
    }
    mysql_close(m);
    return out;
  }

 private:
  int Script(std::vector<std::string> args) const {
    args.insert(args.begin(), {"bash", kScript});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "bash", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string dir_;
  bool ok_ = false;
  std::vector<int> ports_;
  std::string password_;
};

TEST(GaleraCluster, SeriesGoesOnWhenNodesDieAndEveryRecordArrivesOnce) {
  if (!std::filesystem::exists("/usr/lib/galera/libgalera_smm.so"))
    GTEST_SKIP() << "galera-4 is not installed (scripts/setup.sh)";
  Cluster cluster;
  ASSERT_TRUE(cluster.Ok()) << "the cluster did not start (see build/tests/galera-*/n*/error.log)";
  RigOptions o;
  o.calc.serial = 36000001;
  RunRig rig(o);
  const std::string serial = std::to_string(o.calc.serial);
  ASSERT_EQ(cluster.Query(1, "INSERT INTO adevices (serial, verified, comment) VALUES (" + serial +
                                 ", 0, 'собран')"),
            "<none>");
  StationConfig config = rig.config;
  config.productionDb = cluster.Connection();
  config.productionRetryMinutes = 0;
  VerificationSettings settings = rig.settings;
  settings.productionDbEnabled = true;
  settings.standPort = RunRig::kStandPort;
  Station station(rig.observer, config);
  ASSERT_TRUE(station.ConnectProductionDatabase(true, settings.resultsPath));
  auto inUse = [&] {
    const std::string server =
        station.Production().OnWorker([](ProductionDatabase& db) { return db.CurrentServer(); });
    for (int n = 1; n <= 3; ++n)
      if (server == "127.0.0.1:" + std::to_string(cluster.Port(n))) return n;
    return 0;
  };
  auto run = [&] {
    rig.observer.ForgetFinished();
    EXPECT_TRUE(station.StartRun(settings));
    RunOutcome outcome;
    EXPECT_TRUE(rig.observer.WaitFinished(std::chrono::minutes(2), &outcome));
    EXPECT_TRUE(outcome.stored);
    return ProductionQueue(settings.resultsPath).Count();
  };
  auto distinctRows = [&](int node) {
    return cluster.Query(node,
                         "SELECT COUNT(DISTINCT mdbdate) FROM vestora WHERE serial=" + serial);
  };
  auto rows = [&](int node) {
    return cluster.Query(node, "SELECT COUNT(*) FROM vestora WHERE serial=" + serial);
  };

  EXPECT_EQ(inUse(), 1);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(run(), 0);
  // The node in use dies: the series goes on on another one.
  const int first = inUse();
  ASSERT_TRUE(cluster.Kill(first));
  EXPECT_EQ(run(), 0);
  const int second = inUse();
  EXPECT_NE(second, first);
  EXPECT_NE(second, 0);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(rows(second), "4");
  // All of them die: the runs go on, their records wait.
  int last = 0;
  for (int n = 1; n <= 3; ++n)
    if (n != first && n != second) last = n;
  ASSERT_TRUE(cluster.Kill(last));
  ASSERT_TRUE(cluster.Kill(second));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(run(), 2);
  // The node that stopped last comes back (it holds everything committed).
  ASSERT_TRUE(cluster.Revive(second));
  const ProductionLink::SyncCounts sync = station.Production().Sync();
  EXPECT_EQ(sync.sent, 2);
  EXPECT_EQ(sync.pending, 0);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(rows(second), "7");
  EXPECT_EQ(distinctRows(second), "7");
  EXPECT_EQ(cluster.Query(second, "SELECT COUNT(*) FROM ahistory WHERE serial=" + serial), "7");
  EXPECT_EQ(cluster.Query(second, "SELECT verified FROM adevices WHERE serial=" + serial), "1");
  // A node that rejoins receives them as well.
  ASSERT_TRUE(cluster.Revive(first));
  EXPECT_EQ(rows(first), "7");
}

}  // namespace
}  // namespace zr3::test
