// The send-later queue and the one-transaction store against the real
// MariaDB server of the suite (tests/proddb/mariadb.sh): a connection cut at
// a chosen statement by a loopback proxy, a commit whose answer is lost, a
// queue that outlives a killed process, servers tried in order.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "console/ConsoleProcess.h"
#include "reports/ReportData.h"
#include "sim/Calculator.h"
#include "sim/InProcessHid.h"
#include "sim/InProcessSerial.h"
#include "sim/StandSimulator.h"
#include "sim/StandState.h"
#include "storage/ProductionQueue.h"
#include "storage/ResultsMerge.h"
#include "storage/ResultsStore.h"
#include "support/ServerSql.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"
#include "verification/ProductionLink.h"
#include "verification/RunRig.h"
#include "verification/StationSet.h"

extern char** environ;

namespace zr3::test {
namespace {

const std::string& kDir = kServerDir;
constexpr std::chrono::milliseconds kNoRetry{0};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new SuiteServerEnvironment);

unsigned Port(const std::string& dir = kDir) { return ServerPort(dir); }
std::string Password(const std::string& dir = kDir) { return ServerPassword(dir); }
int RunScript(const std::string& command, const std::string& dir) {
  return RunServerScript(command, dir);
}

class Raw : public ServerSql {
 public:
  explicit Raw(const std::string& dir = kDir)
      : ServerSql("127.0.0.1", "zr3test", Password(dir), Port(dir)) {}
};

// A loopback TCP proxy in front of the server that, once armed, ends a
// connection at the first statement containing a text: before sending it on
// (the server never sees it), or after (the server runs it; its answer never
// reaches the client).
class CuttingProxy {
 public:
  enum class Cut { kBefore, kAfterAnswerLost };

  explicit CuttingProxy(int target) : target_(target) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 8);
    socklen_t n = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Accept(); });
  }
  ~CuttingProxy() { Close(); }
  // The server behind is gone: open connections end, new ones are refused.
  void Close() {
    if (stop_.exchange(true)) return;
    shutdown(listen_, SHUT_RDWR);
    close(listen_);
    thread_.join();
    for (auto& t : relays_) t.join();
  }
  int Port() const { return port_; }
  // `command`: the packet kind looked at (COM_QUERY; 0x16 the preparing of
  // a statement).
  void Arm(const std::string& text, Cut how, char command = 0x03) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
    how_ = how;
    command_ = command;
    armed_ = true;
  }
  bool Struck() const { return struck_; }
  // While refusing, a connection is accepted and closed at once: the server
  // behind is away.
  void SetRefusing(bool on) { refusing_ = on; }
  // Connections opened through the proxy so far.
  int Accepted() const { return accepted_; }

 private:
  void Accept() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++accepted_;
      if (refusing_) {
        close(client);
        continue;
      }
      const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(target_));
      if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(client);
        close(server);
        continue;
      }
      relays_.emplace_back([this, client, server] { Relay(client, server); });
    }
  }

  // Whether this client packet (a whole one) ends the connection, and how.
  bool Strikes(const std::string& packet, Cut& how) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!armed_ || packet.size() < 5 || packet[4] != command_) return false;
    if (packet.find(text_, 5) == std::string::npos) return false;
    armed_ = false;
    struck_ = true;
    how = how_;
    return true;
  }

  void Relay(int client, int server) {
    std::string pending;  // client bytes not yet forwarded (an incomplete packet)
    bool answersOff = false;
    char buf[65536];
    while (!stop_) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(p, 2, 100) <= 0) continue;
      if (p[1].revents) {
        const ssize_t n = read(server, buf, sizeof buf);
        if (n <= 0) break;
        if (!answersOff && write(client, buf, static_cast<size_t>(n)) != n) break;
      }
      if (p[0].revents) {
        const ssize_t n = read(client, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        bool end = false;
        while (pending.size() >= 4) {
          const size_t len = static_cast<uint8_t>(pending[0]) |
                             (static_cast<uint8_t>(pending[1]) << 8) |
                             (static_cast<size_t>(static_cast<uint8_t>(pending[2])) << 16);
          if (pending.size() < len + 4) break;
          const std::string packet = pending.substr(0, len + 4);
          pending.erase(0, len + 4);
          Cut how;
          if (Strikes(packet, how)) {
            if (how == Cut::kAfterAnswerLost) {
              (void)!write(server, packet.data(), packet.size());
              // The server runs it; its answer is swallowed.
              answersOff = true;
              std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            end = true;
            break;
          }
          if (write(server, packet.data(), packet.size()) != static_cast<ssize_t>(packet.size())) {
            end = true;
            break;
          }
        }
        if (end) break;
      }
    }
    close(client);
    close(server);
  }

  int target_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> struck_{false};
  std::atomic<bool> refusing_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::string text_;
  Cut how_ = Cut::kBefore;
  char command_ = 0x03;
  bool armed_ = false;
  std::thread thread_;
  std::vector<std::thread> relays_;
};

class QuietUi final : public IUserInterface {
 public:
  void OnLog(const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    log += line;
  }
  void OnProgress(const std::string&) override {}
  void OnStatus(const std::string&) override {}
  void OnOperation(const std::string&) override {}
  void OnBusy(bool) override {}
  void OnDeviceInfo(const std::string&) override {}
  void OnProductionPending(int count) override { pending = count; }
  int Ask(const Question& q) override {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes += q.text + "\n";
    return mb::kIdOk;
  }
  std::string Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log;
  }
  std::string Boxes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes;
  }
  std::atomic<int> pending{-2};

 private:
  std::mutex mutex_;
  std::string log, boxes;
};

ResultsRecord MakeRecord(uint32_t serial) {
  ResultsRecord r;
  r.version.SetSerialNumber(serial);
  r.version.SetPlatformWord(0x0500);
  r.mode = 0;
  r.date = SystemTime::Make(2026, 2, 3, 10, 20, static_cast<int>(serial % 60));
  r.printDate = SystemTime::Make(2026, 2, 3, 11, 0, 0);
  r.verifier = "Иванов И.И.";
  r.manufacturer = "KELVORAN";
  r.stateRegister = "61127-17";
  r.engineer = "Петров П.П.";
  r.periodical = 0;
  return r;
}

ProductionDbConnection Connection(const std::string& hosts, int port = 0) {
  ProductionDbConnection c;
  c.host = hosts;
  c.user = "zr3test";
  c.password = Password();
  c.port = port;
  c.enable = 1;
  return c;
}

// A results file holding the record, as after the run's save.
struct QueueResultsFile {
  TempDir dir;
  std::filesystem::path path = dir / "PDB.sqlite";
  QueueResultsFile() {
    std::string error;
    EXPECT_TRUE(ResultsFile::CreateFromTemplate(path, error)) << error;
    ResultsStore db;
    EXPECT_TRUE(db.File().Open(path.string(), true, nullptr));
  }
  ResultsRecord Save(ResultsRecord r) {
    EXPECT_TRUE(ResultsStore::SaveVerificationResult(path.string(), r, nullptr, false));
    return r;
  }
  int Pending() { return ProductionQueue(path).Count(); }
};

std::string Count(Raw& raw, const char* table, uint32_t serial) {
  return raw.Value(std::string("SELECT COUNT(*) FROM ") + table +
                   " WHERE serial=" + std::to_string(serial));
}

struct CutCase {
  const char* name;
  const char* statement;  // the first statement containing this is cut
  CuttingProxy::Cut how;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutConnection : public ::testing::TestWithParam<CutCase> {};

// Whatever statement the connection is lost at, the server keeps all of the
// store or none of it, the record waits in the queue, and it arrives once.
TEST_P(CutConnection, ServerKeepsAllOrNothingAndTheQueueSendsItOnce) {
  const CutCase& c = GetParam();
  const uint32_t serial = 31000001u;
  // A server of the case's own: no other test's rows on it.
  const std::string own = kDir + "-cut-" + c.name;
  ASSERT_EQ(RunScript("start", own), 0);
  struct Stop {
    std::string dir;
    ~Stop() { RunScript("stop", dir); }
  } stop{own};
  Raw raw(own);
  ASSERT_TRUE(raw.Ok());
  raw.Exec("DELETE FROM vestora WHERE serial=" + std::to_string(serial));
  raw.Exec("DELETE FROM ahistory WHERE serial=" + std::to_string(serial));
  raw.Exec("DELETE FROM adevices WHERE serial=" + std::to_string(serial));
  raw.Exec("INSERT INTO adevices (serial, verified, comment) VALUES (" + std::to_string(serial) +
           ", 0, 'собран')");
  CuttingProxy proxy(Port(own));
  QueueResultsFile results;
  const ResultsRecord record = results.Save(MakeRecord(serial));
  QuietUi ui;
  ProductionDbConnection conn = Connection("127.0.0.1", proxy.Port());
  conn.password = Password(own);
  ProductionLink link(ui, conn, kNoRetry);
  link.SetResultsPath(results.path);
  ASSERT_TRUE(link.Connect(true)) << ui.Boxes();

  proxy.Arm(c.statement, c.how);
  const ProductionLink::StoreOutcome out = link.StoreRun(record, true);
  ASSERT_TRUE(proxy.Struck());
  EXPECT_NE(out.result, ProductionDatabase::StoreResult::kStored);
  EXPECT_TRUE(out.queued);
  EXPECT_EQ(results.Pending(), 1);
  const bool committed = c.how == CuttingProxy::Cut::kAfterAnswerLost;
  // No row of NULLs, no device marked without its row.
  EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM vestora WHERE serial IS NULL OR mdbdate IS NULL"), "0");
  EXPECT_EQ(Count(raw, "vestora", serial), committed ? "1" : "0");
  EXPECT_EQ(raw.Value("SELECT verified FROM adevices WHERE serial=" + std::to_string(serial)),
            committed ? "1" : "0");
  EXPECT_EQ(Count(raw, "ahistory", serial), committed ? "1" : "0");

  const ProductionLink::SyncCounts sync = link.SendQueue(true);
  EXPECT_EQ(sync.sent, 1);
  EXPECT_EQ(sync.failed, 0);
  EXPECT_EQ(sync.pending, 0);
  EXPECT_EQ(ui.pending, 0);
  EXPECT_EQ(Count(raw, "vestora", serial), "1");
  EXPECT_EQ(raw.Value("SELECT poveritel FROM vestora WHERE serial=" + std::to_string(serial)),
            "Иванов И.И.");
  EXPECT_EQ(raw.Value("SELECT verified FROM adevices WHERE serial=" + std::to_string(serial)), "1");
  EXPECT_EQ(Count(raw, "ahistory", serial), "1");
  // Sending again finds nothing to send.
  EXPECT_EQ(link.SendQueue(true).sent, 0);
  EXPECT_EQ(Count(raw, "vestora", serial), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Store, CutConnection,
    ::testing::Values(
        CutCase{"between_insert_and_row", "UPDATE `zr3`.`vestora` SET `serial`",
                CuttingProxy::Cut::kBefore},
        CutCase{"at_history_copy", "INSERT INTO `zr3`.`ahistory`", CuttingProxy::Cut::kBefore},
        CutCase{"at_device_update", "UPDATE `zr3`.`adevices`", CuttingProxy::Cut::kBefore},
        CutCase{"at_commit", "COMMIT", CuttingProxy::Cut::kBefore},
        CutCase{"commit_answer_lost", "COMMIT", CuttingProxy::Cut::kAfterAnswerLost}),
    [](const auto& test) { return std::string(test.param.name); });

// A record the server refuses (a text longer than its column) waits with the
// server's error; the queue sends the row as the results file holds it.
TEST(ProductionStore, RefusedRecordWaitsWithTheServersError) {
  const uint32_t serial = 32000000u + static_cast<uint32_t>(getpid() % 100000);
  Raw raw;
  ASSERT_TRUE(raw.Ok());
  raw.Exec("DELETE FROM vestora WHERE serial=" + std::to_string(serial));
  QueueResultsFile results;
  ResultsRecord r = MakeRecord(serial);
  r.engineer = std::string(40, 'x');             // the server's column holds 32: refused
  const ResultsRecord record = results.Save(r);  // the results file cuts it on writing
  QuietUi ui;
  ProductionLink link(ui, Connection("127.0.0.1", Port()), kNoRetry);
  link.SetResultsPath(results.path);
  ASSERT_TRUE(link.Connect(true));
  ResultsRecord sentAsIs = record;
  sentAsIs.engineer = r.engineer;
  const ProductionLink::StoreOutcome out = link.StoreRun(sentAsIs, true);
  EXPECT_EQ(out.result, ProductionDatabase::StoreResult::kFailed);
  EXPECT_NE(out.error.find("Data too long"), std::string::npos) << out.error;
  EXPECT_TRUE(out.queued);
  EXPECT_EQ(Count(raw, "vestora", serial), "0");
  std::vector<QueuedRecord> entries;
  ASSERT_TRUE(ProductionQueue(results.path).List(entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].serial, serial);
  EXPECT_EQ(entries[0].attempts, 0);
  // The queue sends the row as the results file holds it (cut to 32).
  const ProductionLink::SyncCounts sync = link.SendQueue(true);
  EXPECT_EQ(sync.sent, 1);
  EXPECT_EQ(Count(raw, "vestora", serial), "1");
  EXPECT_EQ(raw.Value("SELECT engineer FROM vestora WHERE serial=" + std::to_string(serial)),
            std::string(32, 'x'));
}

// Queued in a process that is then killed: the next one finds and sends it.
TEST(ProductionStore, QueueOutlivesAKilledProcess) {
  const uint32_t serial = 33000000u + static_cast<uint32_t>(getpid() % 100000);
  Raw raw;
  ASSERT_TRUE(raw.Ok());
  raw.Exec("DELETE FROM vestora WHERE serial=" + std::to_string(serial));
  QueueResultsFile results;
  const ResultsRecord record = results.Save(MakeRecord(serial));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    QuietUi ui;
    // No server answers here: the record is queued.
    auto* link = new ProductionLink(ui, Connection("127.0.0.1", 1), kNoRetry);
    link->SetResultsPath(results.path);
    link->Connect(true);
    const ProductionLink::StoreOutcome out = link->StoreRun(record, true);
    const char c = out.queued ? 'q' : 'n';
    (void)!write(ready[1], &c, 1);
    for (;;) pause();  // killed here, the link still alive
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(c, 'q');
  EXPECT_EQ(results.Pending(), 1);

  QuietUi ui;
  ProductionLink link(ui, Connection("127.0.0.1", Port()), kNoRetry);
  link.SetResultsPath(results.path);
  // Connecting sends the queue.
  ASSERT_TRUE(link.Connect(true));
  EXPECT_EQ(results.Pending(), 0);
  EXPECT_EQ(Count(raw, "vestora", serial), "1");
}

// Servers are tried in order: one that does not answer is named, the next
// one is used; when the one in use goes, the next store reaches another.
TEST(ProductionStore, ServersTriedInOrderAtConnectAndWhenTheOneInUseIsLost) {
  const std::string second = kDir + "-second-" + std::to_string(getpid());
  // The servers of one plant know the same user and password.
  std::filesystem::create_directories(second);
  {
    std::ofstream wanted(second + "/password.wanted");
    wanted << Password();
  }
  std::filesystem::permissions(second + "/password.wanted",
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::owner_write);
  ASSERT_EQ(RunScript("start", second), 0);
  struct Stop {
    std::string dir;
    ~Stop() { RunScript("stop", dir); }
  } stopSecond{second};
  CuttingProxy first(Port());  // the suite's server, behind a proxy we can take away
  const uint32_t serial = 34000000u + static_cast<uint32_t>(getpid() % 100000);
  Raw raw, raw2(second);
  ASSERT_TRUE(raw.Ok());
  ASSERT_TRUE(raw2.Ok());
  QueueResultsFile results;
  QuietUi ui;
  const ProductionDbConnection conn =
      Connection("127.0.0.1:1, 127.0.0.1:" + std::to_string(first.Port()) +
                 ",127.0.0.1:" + std::to_string(Port(second)));
  ProductionLink link(ui, conn, kNoRetry);
  link.SetResultsPath(results.path);
  ASSERT_TRUE(link.Connect(true)) << ui.Boxes();
  EXPECT_NE(ui.Log().find("Подключение к базе данных: 127.0.0.1:" + std::to_string(first.Port())),
            std::string::npos)
      << ui.Log();
  EXPECT_NE(ui.Log().find("127.0.0.1:1: "), std::string::npos) << ui.Log();

  const ResultsRecord a = results.Save(MakeRecord(serial));
  EXPECT_EQ(link.StoreRun(a, true).result, ProductionDatabase::StoreResult::kDeviceMissing);
  first.Close();  // the server in use is gone
  const ResultsRecord b = results.Save(MakeRecord(serial + 1));
  const ProductionLink::StoreOutcome out = link.StoreRun(b, true);
  EXPECT_EQ(out.result, ProductionDatabase::StoreResult::kDeviceMissing) << out.error;
  EXPECT_EQ(Count(raw, "vestora", serial), "1");
  EXPECT_EQ(Count(raw2, "vestora", serial + 1), "1");
  EXPECT_EQ(link.OnWorker([](ProductionDatabase& db) { return db.CurrentServer(); }),
            "127.0.0.1:" + std::to_string(Port(second)));

  // None answers: the error names each.
  QuietUi none;
  ProductionLink nowhere(none, Connection("127.0.0.1:1, 127.0.0.1:2"), kNoRetry);
  EXPECT_FALSE(nowhere.Connect(true));
  EXPECT_NE(none.Boxes().find("Попытка подключения к базе данных: 127.0.0.1:1: "),
            std::string::npos)
      << none.Boxes();
  EXPECT_NE(none.Boxes().find("; 127.0.0.1:2: "), std::string::npos) << none.Boxes();
}

// A report-data change goes to the link's worker; when the server has gone
// it waits in the queue and reaches the server's copy once it is back.
TEST(ProductionStore, ReportDataChangeWaitsForTheServerAndReachesItsCopy) {
  const uint32_t serial = 37000000u + static_cast<uint32_t>(getpid() % 100000);
  Raw raw;
  ASSERT_TRUE(raw.Ok());
  raw.Exec("DELETE FROM vestora WHERE serial=" + std::to_string(serial));
  QueueResultsFile results;
  ResultsRecord record = results.Save(MakeRecord(serial));
  CuttingProxy proxy(Port());
  QuietUi ui;
  {
    ProductionLink link(ui, Connection("127.0.0.1", proxy.Port()), kNoRetry);
    link.SetResultsPath(results.path);
    ASSERT_TRUE(link.Connect(true));
    ASSERT_EQ(link.StoreRun(record, true).result, ProductionDatabase::StoreResult::kDeviceMissing);
    proxy.Close();  // the server is gone

    ResultsStore db;
    ASSERT_TRUE(db.File().Open(results.path.string(), false, nullptr));
    std::vector<ResultsRecord> shown{record};
    ReportDataChange change;
    change.verifier = "Петров П.П.";
    change.date = SystemTime::Make(2026, 3, 1, 12, 0, 0);
    change.maker = 1;
    ReportDataTargets targets;
    targets.results = &db;
    targets.sendToProduction = [&](const std::vector<ResultsRecord>& r,
                                   const std::vector<std::vector<HistoryRow>>& history) {
      link.StoreReportData(r, history);
    };
    UpdateReportData(change, shown, false, targets, nullptr);
    link.SendQueue(true);  // after the change: the worker takes tasks in order
    EXPECT_EQ(results.Pending(), 1);
    EXPECT_EQ(raw.Value("SELECT poveritel FROM vestora WHERE serial=" + std::to_string(serial)),
              "Иванов И.И.");
  }
  ProductionLink back(ui, Connection("127.0.0.1", Port()), kNoRetry);
  back.SetResultsPath(results.path);
  const ProductionLink::SyncCounts sync = back.Sync();
  EXPECT_EQ(sync.sent, 1);
  EXPECT_EQ(sync.pending, 0);
  EXPECT_EQ(raw.Value("SELECT poveritel FROM vestora WHERE serial=" + std::to_string(serial)),
            "Петров П.П.");
  EXPECT_EQ(raw.Value("SELECT manufacturer FROM vestora WHERE serial=" + std::to_string(serial)),
            "VUD");
  EXPECT_EQ(Count(raw, "vestora", serial), "1");
}

// While records wait and the server is away, the link tries again by itself
// and sends them when it is back.
TEST(ProductionStore, WaitingRecordsAreSentByThemselvesWhenTheServerReturns) {
  const uint32_t serial = 38000000u + static_cast<uint32_t>(getpid() % 100000);
  Raw raw;
  ASSERT_TRUE(raw.Ok());
  raw.Exec("DELETE FROM vestora WHERE serial=" + std::to_string(serial));
  CuttingProxy proxy(Port());
  proxy.SetRefusing(true);
  QueueResultsFile results;
  const ResultsRecord record = results.Save(MakeRecord(serial));
  QuietUi ui;
  ProductionLink link(ui, Connection("127.0.0.1", proxy.Port()), std::chrono::milliseconds(100));
  link.SetResultsPath(results.path);
  EXPECT_FALSE(link.Connect(true));
  EXPECT_TRUE(link.StoreRun(record, true).queued);
  EXPECT_EQ(ui.pending, 1);
  proxy.SetRefusing(false);
  for (int i = 0; i < 300 && ui.pending != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ui.pending, 0);
  EXPECT_EQ(results.Pending(), 0);
  EXPECT_EQ(Count(raw, "vestora", serial), "1");
}

// An import of another results file leaves the queue as it was.
TEST(ProductionStore, QueueOutlivesAnImport) {
  QueueResultsFile results, other;
  const ResultsRecord mine = results.Save(MakeRecord(39000001));
  other.Save(MakeRecord(39000002));
  ProductionQueue(other.path).Add(ProductionQueue::kStore, MakeRecord(39000002), "x");
  ASSERT_TRUE(ProductionQueue(results.path).Add(ProductionQueue::kStore, mine, "x"));
  ResultsStore db;
  ResultsMerge merge(db.File());
  ASSERT_TRUE(db.File().Open(results.path.string(), true, nullptr));
  ASSERT_TRUE(merge.MergeResults(other.path.string(), nullptr));
  std::vector<QueuedRecord> entries;
  ASSERT_TRUE(ProductionQueue(results.path).List(entries));
  // Only this station's own record: the other file's queue is its station's.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].serial, 39000001u);
}

// The console's sync: what it sent, what failed, what still waits.
TEST(ProductionStore, ConsoleSyncSendsTheQueueAndSaysWhatIsLeft) {
  ASSERT_TRUE(std::filesystem::exists(kConsoleProgram)) << "build zr3-vestora first";
  const uint32_t serial = 35000000u + static_cast<uint32_t>(getpid() % 100000);
  Raw raw;
  ASSERT_TRUE(raw.Ok());
  raw.Exec("DELETE FROM vestora WHERE serial=" + std::to_string(serial));
  TempDir home;
  std::string path;
  {
    ResultsStore db;
    ASSERT_TRUE(db.File().OpenAtStartup(home.path(), nullptr));
    path = db.File().Path();
  }
  ResultsRecord r = MakeRecord(serial);
  ASSERT_TRUE(ResultsStore::SaveVerificationResult(path, r, nullptr, false));
  ASSERT_TRUE(ProductionQueue(path).Add(ProductionQueue::kStore, r, "Нет подключения"));
  auto parameters = [&](int port) {
    WriteFileBytes(home / "Parameters.txt",
                   "DATA_BASE_IP=127.0.0.1\r\nDATA_BASE_USER=zr3test\r\nDATA_BASE_PASS=" +
                       Password() + "\r\nDATA_BASE_PORT=" + std::to_string(port) +
                       "\r\nDATA_BASE_ENABLE=1\r\n");
  };
  const std::vector<std::string> args{"--headless", "--home", home.path().string(), "sync"};
  struct Case {
    const char* name;
    int port;
    int code;
    const char* out;
    const char* vestoraRows;
  } cases[] = {
      {"server away", 1, 1, "sent: 0\nfailed: 0\npending: 1\n", "0"},
      {"server back", static_cast<int>(Port()), 0, "sent: 1\nfailed: 0\npending: 0\n", "1"},
      {"nothing left", static_cast<int>(Port()), 0, "sent: 0\nfailed: 0\npending: 0\n", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    parameters(c.port);
    const ProcessOutcome got = RunConsole(args);
    EXPECT_EQ(got.code, c.code) << got.err;
    // The counts end the output (the server that answered is named before).
    const std::string tail = std::string(c.out);
    EXPECT_TRUE(got.out.size() >= tail.size() &&
                got.out.compare(got.out.size() - tail.size(), tail.size(), tail) == 0)
        << got.out << got.err;
    EXPECT_EQ(Count(raw, "vestora", serial), c.vestoraRows);
  }
}

// The migration script as an administrator runs it through the client:
// DELIMITER lines switch the statement end, "--" lines are comments.
std::vector<std::string> ScriptStatements(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> statements;
  std::string line, current, delimiter = ";";
  while (std::getline(in, line)) {
    if (line.rfind("--", 0) == 0) continue;
    if (line.rfind("DELIMITER ", 0) == 0) {
      delimiter = line.substr(10);
      continue;
    }
    current += line + "\n";
    for (size_t at; (at = current.find(delimiter)) != std::string::npos;) {
      const std::string statement = current.substr(0, at);
      if (statement.find_first_not_of(" \n") != std::string::npos) statements.push_back(statement);
      current.erase(0, at + delimiter.size());
    }
  }
  return statements;
}

// The fields of the history rows of a serial, in order, as "a,b,c".
std::string LocalFields(const std::filesystem::path& path, uint32_t serial) {
  ResultsStore db;
  std::vector<HistoryRow> rows;
  EXPECT_TRUE(db.File().Open(path.string(), false, nullptr));
  EXPECT_TRUE(db.ReadHistory(serial, rows, nullptr));
  std::string out;
  for (const HistoryRow& r : rows) out += (out.empty() ? "" : ",") + r.change.field;
  return out;
}
std::string ServerFields(Raw& raw, uint32_t serial) {
  return raw.Value(
      "SELECT COALESCE(GROUP_CONCAT(field ORDER BY id SEPARATOR ','), '') FROM "
      "vestora_history WHERE serial=" +
      std::to_string(serial));
}

// History rows of a report-data change that waited in the queue, and of
// sticker numbers given in a passport run (which holds no connection), reach
// the server after their change, each once: through a lost connection while
// they are sent, and across restarts of the link.
TEST(ProductionStore, HistoryRowsOfQueuedChangesAndStickersReachTheServerOnce) {
  const uint32_t serial = 36100001u;
  // A server of its own: other tests drop and create the history table.
  const std::string own = kDir + "-history";
  ASSERT_EQ(RunScript("start", own), 0);
  struct Stop {
    std::string dir;
    ~Stop() { RunScript("stop", dir); }
  } stop{own};
  Raw raw(own);
  ASSERT_TRUE(raw.Ok());
  for (const std::string& sql :
       ScriptStatements(std::string(ZR3_SOURCE_DIR) + "/docs/migrations/vestora_history.sql"))
    raw.Exec(sql);
  QueueResultsFile results;
  const ResultsRecord record = results.Save(MakeRecord(serial));
  ASSERT_GT(record.index, 0);
  QuietUi ui;
  ProductionDbConnection conn = Connection("127.0.0.1", 0);
  conn.password = Password(own);
  {
    CuttingProxy proxy(Port(own));
    conn.port = proxy.Port();
    ProductionLink link(ui, conn, kNoRetry);
    link.SetResultsPath(results.path);
    ASSERT_TRUE(link.Connect(true)) << ui.Boxes();
    ASSERT_EQ(link.StoreRun(record, true).result, ProductionDatabase::StoreResult::kDeviceMissing);
    proxy.Close();  // the server is gone

    ResultsStore db;
    ASSERT_TRUE(db.File().Open(results.path.string(), false, nullptr));
    std::vector<ResultsRecord> shown{record};
    ReportDataChange change;
    change.verifier = "Петров П.П.";
    change.date = SystemTime::Make(2026, 3, 1, 12, 0, 0);
    ReportDataTargets targets;
    targets.results = &db;
    targets.sendToProduction = [&](const std::vector<ResultsRecord>& r,
                                   const std::vector<std::vector<HistoryRow>>& history) {
      link.StoreReportData(r, history);
    };
    UpdateReportData(change, shown, false, targets, nullptr);
    link.SendQueue(true);
    EXPECT_EQ(results.Pending(), 1);
  }
  // The passport run: its own open of the file, no link.
  {
    ResultsStore passport;
    ASSERT_TRUE(passport.File().Open(results.path.string(), false, nullptr));
    ASSERT_TRUE(passport.SetStickerNumber(record.index, "12345678901", nullptr));
  }
  const std::string local = LocalFields(results.path, serial);
  ASSERT_EQ(local, "DatePrint,Poveritel,Periodical,Sticker");
  EXPECT_EQ(ServerFields(raw, serial), "");

  {
    // The change goes; the connection is lost at the first history row.
    CuttingProxy proxy(Port(own));
    proxy.Arm("INSERT INTO `zr3`.`vestora_history`", CuttingProxy::Cut::kBefore, 0x16);
    conn.port = proxy.Port();
    ProductionLink link(ui, conn, kNoRetry);
    link.SetResultsPath(results.path);
    link.Connect(true);
    EXPECT_TRUE(proxy.Struck());
    EXPECT_EQ(results.Pending(), 0);
    EXPECT_EQ(raw.Value("SELECT poveritel FROM vestora WHERE serial=" + std::to_string(serial)),
              "Петров П.П.");
    EXPECT_EQ(ServerFields(raw, serial), "");
  }
  conn.port = Port(own);
  for (const char* round : {"after the lost connection", "again", "after a restart"}) {
    SCOPED_TRACE(round);
    ProductionLink link(ui, conn, kNoRetry);
    link.SetResultsPath(results.path);
    const ProductionLink::SyncCounts sync = link.Sync();
    EXPECT_EQ(sync.failed, 0);
    EXPECT_EQ(sync.pending, 0);
    EXPECT_EQ(ServerFields(raw, serial), local);
  }
  std::vector<HistoryRow> unsent;
  ASSERT_TRUE(ProductionQueue(results.path).UnsentHistory(unsent));
  EXPECT_TRUE(unsent.empty());

  // A sticker given while the link runs goes at its next send of the queue.
  ProductionLink link(ui, conn, kNoRetry);
  link.SetResultsPath(results.path);
  ASSERT_TRUE(link.Connect(true));
  {
    ResultsStore passport;
    ASSERT_TRUE(passport.File().Open(results.path.string(), false, nullptr));
    ASSERT_TRUE(passport.SetStickerNumber(record.index, "12345678902", nullptr));
  }
  EXPECT_EQ(ServerFields(raw, serial), local);
  link.SendQueue(true);
  EXPECT_EQ(ServerFields(raw, serial), local + ",Sticker");
  EXPECT_EQ(raw.Value("SELECT new_value FROM vestora_history WHERE serial=" +
                      std::to_string(serial) + " ORDER BY id DESC LIMIT 1"),
            "12345678902");
  link.SendQueue(true);
  EXPECT_EQ(ServerFields(raw, serial), local + ",Sticker");
}

// The training file's history never waits for the production database.
TEST(ProductionStore, OnlyARealResultsFileKeepsHistoryRowsToSend) {
  const struct {
    const char* file;
    size_t unsent;
  } cases[] = {{"PDB.sqlite", 1}, {"PDB-training.sqlite", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    const std::filesystem::path path = dir / c.file;
    std::string error;
    ASSERT_TRUE(ResultsFile::CreateFromTemplate(path, error)) << error;
    ResultsRecord r = MakeRecord(36100002);
    ASSERT_TRUE(ResultsStore::SaveVerificationResult(path.string(), r, nullptr, false));
    ResultsStore db;
    ASSERT_TRUE(db.File().Open(path.string(), false, nullptr));
    ASSERT_TRUE(db.SetStickerNumber(r.index, "12345678901", nullptr));
    std::vector<HistoryRow> unsent;
    ASSERT_TRUE(ProductionQueue(path).UnsentHistory(unsent));
    EXPECT_EQ(unsent.size(), c.unsent);
  }
}

TEST(ProductionStore, HostListParsing) {
  struct Case {
    const char* text;
    int defaultPort;
    std::vector<std::pair<std::string, int>> servers;
  };
  const Case cases[] = {
      {"db1", 3306, {{"db1", 3306}}},
      {"db1:3307", 0, {{"db1", 3307}}},
      {"db1:3307, db2 ,db3:3309", 3306, {{"db1", 3307}, {"db2", 3306}, {"db3", 3309}}},
      {"db1:x", 5, {{"db1:x", 5}}},
      {"", 0, {{"", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = ProductionDatabase::ParseHosts(c.text, c.defaultPort);
    ASSERT_EQ(got.size(), c.servers.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].host, c.servers[i].first);
      EXPECT_EQ(got[i].port, c.servers[i].second);
    }
  }
}

// Three stations of one workstation store at once: every copy reaches the
// server once, all through the one link of the set and its one connection.
TEST(ProductionStore, StationsOfOneWorkstationStoreThroughOneConnection) {
  constexpr int kStations = 3;
  constexpr uint32_t kFirstSerial = 33000001u;
  Raw raw;
  ASSERT_TRUE(raw.Ok());
  for (int i = 0; i < kStations; ++i) {
    const std::string serial = std::to_string(kFirstSerial + static_cast<uint32_t>(i));
    raw.Exec("DELETE FROM vestora WHERE serial=" + serial);
    raw.Exec("DELETE FROM ahistory WHERE serial=" + serial);
    raw.Exec("DELETE FROM adevices WHERE serial=" + serial);
    raw.Exec("INSERT INTO adevices (serial, verified, comment) VALUES (" + serial +
             ", 0, 'собран')");
  }
  CuttingProxy proxy(Port());
  QueueResultsFile results;
  VirtualClock processClock;
  ScopedClock scoped(processClock);

  // Each station its calculator and stand, on a virtual clock of its own.
  struct Pair {
    explicit Pair(int i)
        : clock(VirtualClock::DefaultStart()),
          calcPath("test:calculator-" + std::to_string(i)),
          standPath("test:pln5-" + std::to_string(i)),
          calc(Options(i), &state),
          standSim(&state, sim::StandFault::kNone),
          standPort(standPath, &standSim) {
      backend.AddDevice(calcPath, calc);
    }
    static sim::CalculatorOptions Options(int i) {
      sim::CalculatorOptions o;
      o.serial = kFirstSerial + static_cast<uint32_t>(i);
      return o;
    }
    VirtualClock clock;
    std::string calcPath, standPath;
    sim::StandState state;
    sim::Calculator calc;
    sim::StandSimulator standSim;
    sim::InProcessStandPort standPort;
    sim::InProcessHidBackend backend;
  };
  constexpr int kStandPort = 7;
  std::vector<std::unique_ptr<Pair>> pairs;
  std::array<RunObserver, kStations> uis;
  std::vector<StationSpec> specs;
  for (int i = 0; i < kStations; ++i) {
    pairs.push_back(std::make_unique<Pair>(i));
    StationSpec spec;
    spec.name = "Станция " + std::to_string(i + 1);
    spec.config.productionDb = Connection("127.0.0.1", proxy.Port());
    spec.config.productionRetryMinutes = 0;
    spec.config.hidBackend = &pairs.back()->backend;
    spec.config.clock = &pairs.back()->clock;
    spec.config.serialPaths = [path = pairs.back()->standPath](int n) {
      return n == kStandPort ? path : DefaultSerialPortPath(n);
    };
    spec.ui = &uis[static_cast<size_t>(i)];
    specs.push_back(std::move(spec));
  }
  StationSet set(std::move(specs));
  ASSERT_NE(set.SharedProduction(), nullptr);
  for (size_t i = 0; i < set.Size(); ++i)
    EXPECT_EQ(&set.At(i).Production(), set.SharedProduction());
  set.ConnectProductionDatabases(results.path);
  ASSERT_TRUE(set.SharedProduction()->IsConnected());

  ASSERT_EQ(set.StartAll([&](size_t i) {
    VerificationSettings s;
    s.verifier = "Иванов И.И.";
    s.extTemperature = 22.5f;
    s.extPressure = 100.5f;
    s.extHumidity = 55.0f;
    s.resultsPath = results.path;
    s.reportPath = results.dir / ("Report_" + std::to_string(i + 1) + ".htm");
    s.standPort = kStandPort;
    s.checkKalibrEnable = 0;
    s.productionDbEnabled = true;
    return s;
  }),
            static_cast<size_t>(kStations));
  ASSERT_TRUE(set.WaitAll(std::chrono::minutes(4)));
  for (int i = 0; i < kStations; ++i) {
    SCOPED_TRACE(set.Name(static_cast<size_t>(i)));
    const RunOutcome o = set.ResultOf(static_cast<size_t>(i)).outcome;
    EXPECT_TRUE(o.stored) << o.lastError;
    EXPECT_EQ(Count(raw, "vestora", kFirstSerial + static_cast<uint32_t>(i)), "1");
  }
  EXPECT_EQ(set.SharedProduction()->Stats().stores, kStations);
  EXPECT_EQ(results.Pending(), 0);
  EXPECT_EQ(proxy.Accepted(), 1);
}

}  // namespace
}  // namespace zr3::test
