// Many workstations against the production database: N station processes,
// each a station on the in-process simulators and the virtual clock with real
// storage (a home and results file of its own), store R records each against
// one MariaDB server, and against a three-node Galera cluster when galera-4
// is installed. Prints, for each N, the records per second, the per-station
// throughput against that of one station (goal: ratio >= 0.9), the slowest
// store (goal: <= 1 s on a healthy server), the queue left at the end, and
// whether every record is on the server exactly once.
//
// Paced (the main table): every station starts a run each P ms of real time,
// as a workstation verifying devices one after another does, so the stations'
// own CPU does not limit them; each store's time from the call to the
// server's commit is printed (median, p99, max), with the stations' CPU use
// and the server's row-lock waits and log flushes of the round. Flat out:
// every station runs back to back on the virtual clock (a run in a few ms),
// which measures how many stations the machine itself carries.
//
//   bench_production [--stations 1,4,16] [--records 200] [--pace 50]
//                    [--paced-only | --flat-out-only] [--no-cluster | --cluster-only]
#include <mysql.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Clock.h"
#include "app/UserInterface.h"
#include "links/SerialBackend.h"
#include "sim/Calculator.h"
#include "sim/InProcessHid.h"
#include "sim/InProcessSerial.h"
#include "sim/StandSimulator.h"
#include "sim/StandState.h"
#include "storage/ProductionQueue.h"
#include "storage/ResultsStore.h"
#include "verification/Station.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zr3;

const std::string kScripts = std::string(ZR3_SOURCE_DIR) + "/tests/proddb/";

int Script(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FirstLine(const fs::path& p) {
  std::ifstream f(p);
  std::string s;
  std::getline(f, s);
  return s;
}

// Answers every question (the operator presses OK / Yes) and counts the
// runs that ended.
class Operator final : public IUserInterface {
 public:
  void OnLog(const std::string&) override {}
  void OnProgress(const std::string&) override {}
  void OnStatus(const std::string&) override {}
  void OnOperation(const std::string&) override {}
  void OnBusy(bool) override {}
  void OnDeviceInfo(const std::string&) override {}
  int Ask(const Question& q) override { return (q.style & mb::kYesNo) ? mb::kIdYes : mb::kIdOk; }
  void OnRunFinished(const RunOutcome& outcome) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++finished_;
    stored_ += outcome.stored ? 1 : 0;
    cv_.notify_all();
  }
  bool WaitFor(int runs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::minutes(2), [&] { return finished_ >= runs; });
  }
  int Stored() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stored_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int finished_ = 0, stored_ = 0;
};

struct StationFigures {
  int stored = 0;
  double seconds = 0;  // real time of the whole series
  double slowestStore = 0;
  int pending = -1;
  std::string lastError;  // of a record left waiting
  std::vector<double> commitSeconds;
};

// One workstation: R runs on its own simulators, clock and results file.
// `pace`: a run starts every that long (real time); zero: back to back.
StationFigures RunStation(const fs::path& home, uint32_t serial, int records,
                          const ProductionDbConnection& db, std::chrono::milliseconds pace) {
  StationFigures f;
  fs::create_directories(home);
  VirtualClock clock;
  ScopedClock scoped(clock);
  sim::StandState state;
  sim::CalculatorOptions options;
  options.serial = serial;
  sim::Calculator calc(options, &state);
  sim::StandSimulator standSim(&state, sim::StandFault::kNone);
  const std::string standPath = "bench:pln5";
  sim::InProcessStandPort standPort(standPath, &standSim);
  sim::InProcessHidBackend backend;
  backend.AddDevice("bench:calculator", calc);
  constexpr int kStandPort = 7;
  StationConfig config;
  config.hidBackend = &backend;
  config.serialPaths = [standPath](int n) {
    return n == kStandPort ? standPath : DefaultSerialPortPath(n);
  };
  config.productionDb = db;
  config.productionRetryMinutes = 0;
  VerificationSettings settings;
  settings.verifier = "Иванов И.И.";
  settings.extTemperature = 22.5f;
  settings.extPressure = 100.5f;
  settings.extHumidity = 55.0f;
  settings.resultsPath = home / "PDB.sqlite";
  settings.reportPath = home / "Report.htm";
  settings.standPort = kStandPort;
  settings.productionDbEnabled = db.enable != 0;
  std::string error;
  if (!ResultsFile::CreateFromTemplate(settings.resultsPath, error)) return f;
  {
    ResultsStore results;
    if (!results.File().Open(settings.resultsPath.string(), true, nullptr)) return f;
  }
  Operator op;
  Station station(op, config);
  if (db.enable) station.ConnectProductionDatabase(true, settings.resultsPath);
  const auto began = std::chrono::steady_clock::now();
  for (int i = 1; i <= records; ++i) {
    if (pace.count() > 0) std::this_thread::sleep_until(began + pace * (i - 1));
    if (!station.StartRun(settings) || !op.WaitFor(i)) break;
  }
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  f.stored = op.Stored();
  f.slowestStore = station.Production().Stats().slowestSeconds;
  f.commitSeconds = station.Production().Stats().commitSeconds;
  f.pending = ProductionQueue(settings.resultsPath).Count();
  std::vector<QueuedRecord> left;
  if (ProductionQueue(settings.resultsPath).List(left) && !left.empty())
    f.lastError = left.back().lastError;
  // What waits goes now, as at the station's next run: the check that every
  // record is on the server once comes after.
  if (f.pending > 0 && db.enable) station.Production().Sync();
  return f;
}

std::string Query(const ProductionDbConnection& c, int port, const std::string& sql) {
  MYSQL* m = mysql_init(nullptr);
  std::string out = "<error>";
  if (mysql_real_connect(m, "127.0.0.1", c.user.c_str(), c.password.c_str(), "zr3",
                         static_cast<unsigned>(port), nullptr, 0) &&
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

struct Round {
  int stations = 0;
  double recordsPerSecond = 0;
  double perStation = 0;  // records per second of one station, averaged
  double slowestStore = 0;
  int pending = 0;
  bool exactlyOnce = false;
  int stored = 0;
  std::string lastError;              // why a record was left waiting, when one was
  std::vector<double> commitSeconds;  // of every station's stores
  double cores = 0;                   // the stations' CPU seconds per second
  long long lockWaits = -1, lockMs = -1, fsyncs = -1;  // the server's, during the round
};

long long Status(const ProductionDbConnection& db, int port, const char* name) {
  const std::string v = Query(db, port,
                              std::string("SELECT VARIABLE_VALUE FROM information_schema."
                                          "GLOBAL_STATUS WHERE VARIABLE_NAME='") +
                                  name + "'");
  try {
    return std::stoll(v);
  } catch (...) {
    return -1;
  }
}

double CpuSecondsOfChildren() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// N station processes at once; their figures come back through files.
Round RunRound(const fs::path& scratch, int n, int records, const ProductionDbConnection& db,
               int checkPort, uint32_t serialBase, std::chrono::milliseconds pace) {
  Round r;
  r.stations = n;
  std::vector<pid_t> children;
  long long waits0 = 0, lockMs0 = 0, fsyncs0 = 0;
  if (db.enable) {
    waits0 = Status(db, checkPort, "INNODB_ROW_LOCK_WAITS");
    lockMs0 = Status(db, checkPort, "INNODB_ROW_LOCK_TIME");
    fsyncs0 = Status(db, checkPort, "INNODB_DATA_FSYNCS");
  }
  const double cpu0 = CpuSecondsOfChildren();
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    const fs::path home = scratch / ("station-" + std::to_string(i));
    const pid_t pid = fork();
    if (pid == 0) {
      const StationFigures f =
          RunStation(home, serialBase + static_cast<uint32_t>(i), records, db, pace);
      std::ofstream out(home / "figures");
      out << f.stored << ' ' << f.seconds << ' ' << f.slowestStore << ' ' << f.pending << '\n'
          << f.lastError << '\n'
          << f.commitSeconds.size();
      for (double s : f.commitSeconds) out << ' ' << s;
      out << '\n';
      out.close();
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  r.cores = wall > 0 ? (CpuSecondsOfChildren() - cpu0) / wall : 0;
  if (db.enable) {
    const long long w = Status(db, checkPort, "INNODB_ROW_LOCK_WAITS");
    const long long l = Status(db, checkPort, "INNODB_ROW_LOCK_TIME");
    const long long fs = Status(db, checkPort, "INNODB_DATA_FSYNCS");
    if (w >= 0 && waits0 >= 0) r.lockWaits = w - waits0;
    if (l >= 0 && lockMs0 >= 0) r.lockMs = l - lockMs0;
    if (fs >= 0 && fsyncs0 >= 0) r.fsyncs = fs - fsyncs0;
  }
  r.exactlyOnce = true;
  for (int i = 0; i < n; ++i) {
    const fs::path home = scratch / ("station-" + std::to_string(i));
    StationFigures f;
    std::ifstream in(home / "figures");
    in >> f.stored >> f.seconds >> f.slowestStore >> f.pending;
    in.ignore(1);
    std::getline(in, f.lastError);
    size_t commits = 0;
    in >> commits;
    for (size_t k = 0; k < commits; ++k) {
      double s = 0;
      if (in >> s) r.commitSeconds.push_back(s);
    }
    if (!f.lastError.empty()) r.lastError = f.lastError;
    r.stored += f.stored;
    r.perStation += f.seconds > 0 ? f.stored / f.seconds / n : 0;
    r.slowestStore = std::max(r.slowestStore, f.slowestStore);
    r.pending += f.pending;
    if (!db.enable) {
      r.exactlyOnce = r.exactlyOnce && f.stored == records;
      continue;
    }
    const std::string serial = std::to_string(serialBase + static_cast<uint32_t>(i));
    const std::string rows =
        Query(db, checkPort, "SELECT COUNT(*) FROM vestora WHERE serial=" + serial);
    const std::string distinct =
        Query(db, checkPort, "SELECT COUNT(DISTINCT mdbdate) FROM vestora WHERE serial=" + serial);
    if (rows != std::to_string(records) || distinct != rows || f.stored != records)
      r.exactlyOnce = false;
  }
  r.recordsPerSecond = wall > 0 ? r.stored / wall : 0;
  return r;
}

// `reference`: the same rounds without the production database (what the
// machine allows the stations by themselves).
void Print(const char* target, const std::vector<Round>& rounds,
           const std::vector<Round>& reference, int records) {
  std::printf("%s\n", target);
  const double one = rounds.empty() ? 0 : rounds.front().perStation;
  for (size_t i = 0; i < rounds.size(); ++i) {
    const Round& r = rounds[i];
    const double alone = i < reference.size() ? reference[i].perStation : 0;
    std::printf(
        "  N=%-3d records/s %8.1f | per station %7.2f/s, N=%d %7.2f/s: ratio %.2f (goal >= 0.90)"
        " | without the server %7.2f/s: ratio %.2f | slowest store %.3f s (goal <= 1 s) | "
        "queue at end %d | %d of %d on the server %s\n",
        r.stations, r.recordsPerSecond, r.perStation, rounds.front().stations, one,
        one > 0 ? r.perStation / one : 0.0, alone, alone > 0 ? r.perStation / alone : 0.0,
        r.slowestStore, r.pending, r.stored, r.stations * records,
        r.exactlyOnce ? "exactly once" : "NOT exactly once");
    std::printf("        stations' CPU %.1f of %u cores", r.cores,
                std::thread::hardware_concurrency());
    if (!r.commitSeconds.empty())
      std::printf(" | store call to commit: median %.1f ms, p99 %.1f ms, max %.1f ms (%zu stores)",
                  Quantile(r.commitSeconds, 0.5) * 1e3, Quantile(r.commitSeconds, 0.99) * 1e3,
                  Quantile(r.commitSeconds, 1.0) * 1e3, r.commitSeconds.size());
    if (r.lockWaits >= 0)
      std::printf(" | server: %lld row-lock waits (%lld ms), %lld fsyncs", r.lockWaits, r.lockMs,
                  r.fsyncs);
    std::printf("\n");
    if (!r.lastError.empty()) std::printf("        left waiting: %s\n", r.lastError.c_str());
  }
}

struct Mode {
  const char* name;
  std::chrono::milliseconds pace;
};

// The rounds of every mode against one target; `port` is where the checks go.
void RunTarget(const char* target, const char* tag, const fs::path& scratch,
               const std::vector<Mode>& modes, const std::vector<int>& counts, int records,
               const ProductionDbConnection& db, int port, uint32_t& serialBase,
               const std::vector<std::vector<Round>>& reference) {
  for (size_t m = 0; m < modes.size(); ++m) {
    std::vector<Round> rounds;
    for (int n : counts) {
      rounds.push_back(
          RunRound(scratch / (std::string(tag) + "-" + std::to_string(m) + "-" + std::to_string(n)),
                   n, records, db, port, serialBase, modes[m].pace));
      serialBase += 1000;
    }
    const std::string title = std::string(target) + ", " + modes[m].name;
    Print(title.c_str(), rounds, reference[m], records);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts{1, 4, 16};
  int records = 200;
  int paceMs = 50;
  bool cluster = true, single = true, paced = true, flatOut = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--stations" && i + 1 < argc) {
      counts.clear();
      std::stringstream s(argv[++i]);
      for (std::string item; std::getline(s, item, ',');) counts.push_back(std::stoi(item));
    } else if (a == "--records" && i + 1 < argc) {
      records = std::stoi(argv[++i]);
    } else if (a == "--pace" && i + 1 < argc) {
      paceMs = std::stoi(argv[++i]);
    } else if (a == "--paced-only") {
      flatOut = false;
    } else if (a == "--flat-out-only") {
      paced = false;
    } else if (a == "--no-cluster") {
      cluster = false;
    } else if (a == "--cluster-only") {
      single = false;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--stations 1,4,16] [--records 200] [--pace 50]"
                   " [--paced-only | --flat-out-only] [--no-cluster | --cluster-only]\n",
                   argv[0]);
      return 2;
    }
  }
  std::vector<Mode> modes;
  static std::string pacedName;
  pacedName = "paced (a run every " + std::to_string(paceMs) + " ms per station)";
  if (paced && paceMs > 0) modes.push_back({pacedName.c_str(), std::chrono::milliseconds(paceMs)});
  if (flatOut)
    modes.push_back(
        {"flat out (runs back to back on the virtual clock)", std::chrono::milliseconds(0)});
  std::string t = (fs::temp_directory_path() / "zr3-bench-production-XXXXXX").string();
  if (!mkdtemp(t.data())) return 1;
  const fs::path scratch = t;
  // The cluster's nodes run as the server's own user, which must reach their folders.
  fs::permissions(scratch, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  int rc = 0;
  uint32_t serialBase = 40000000;
  // The same rounds without the production database: what the machine
  // allows the stations by themselves.
  std::vector<std::vector<Round>> reference(modes.size());
  for (size_t m = 0; m < modes.size(); ++m)
    for (int n : counts) {
      const ProductionDbConnection none;
      reference[m].push_back(
          RunRound(scratch / ("alone-" + std::to_string(m) + "-" + std::to_string(n)), n, records,
                   none, 0, serialBase, modes[m].pace));
    }

  if (single) {
    const fs::path server = scratch / "server";
    if (Script({"bash", kScripts + "mariadb.sh", "start", server.string()}) != 0) {
      std::printf("one server: did not start (%s)\n", (server / "error.log").c_str());
      rc = 1;
    } else {
      ProductionDbConnection db;
      db.host = "127.0.0.1";
      db.port = std::stoi(FirstLine(server / "port"));
      db.user = "zr3test";
      db.password = FirstLine(server / "password");
      db.enable = 1;
      RunTarget("one server", "one", scratch, modes, counts, records, db, db.port, serialBase,
                reference);
      std::printf(
          "  the test server: innodb_flush_log_at_trx_commit=%s, innodb_buffer_pool_size=%s,"
          " data on %s (the machine's shared disk)\n",
          Query(db, db.port, "SELECT @@innodb_flush_log_at_trx_commit").c_str(),
          Query(db, db.port, "SELECT @@innodb_buffer_pool_size").c_str(), server.c_str());
      std::printf(
          "  note: every commit waits for the server's log flush to this machine's disk, shared\n"
          "  with the stations' results files and all else running here. Commit p99/max far above\n"
          "  the median with little row-lock wait time is a stall of that disk, not contention\n"
          "  between the stations. The flush setting is the server's default and is kept, as a\n"
          "  real server keeps its own. Flat-out figures measure the machine (N stations + server).\n");
      Script({"bash", kScripts + "mariadb.sh", "stop", server.string()});
    }
  }
  if (cluster && fs::exists("/usr/lib/galera/libgalera_smm.so")) {
    const fs::path dir = scratch / "cluster";
    if (Script({"bash", kScripts + "galera.sh", "start", dir.string()}) != 0) {
      std::printf("cluster: did not start (%s)\n", dir.c_str());
      rc = 1;
    } else {
      ProductionDbConnection db;
      std::ifstream ports(dir / "ports");
      int first = 0;
      for (std::string line; std::getline(ports, line);) {
        if (!first) first = std::stoi(line);
        db.host += (db.host.empty() ? "" : ", ") + std::string("127.0.0.1:") + line;
      }
      db.user = "zr3test";
      db.password = FirstLine(dir / "password");
      db.enable = 1;
      RunTarget("three-node cluster (every station on its first node)", "cluster", scratch, modes,
                counts, records, db, first, serialBase, reference);
      Script({"bash", kScripts + "galera.sh", "stop", dir.string()});
    }
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return rc;
}
