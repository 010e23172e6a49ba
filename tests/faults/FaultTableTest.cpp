// The fault table: whole verification runs on the station, the in-process
// simulators and the virtual clock, each with one fault struck at one step:
// the calculator or the stand gone, Ctrl+C, the production server frozen,
// restarted or refusing, the results file read-only or full. Every case must
// end with its message within its time, leave a reachable calculator out of
// its verification mode, both links closed, the results file sound with no
// record stored twice, and no half-written report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <mysql.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/FileHelpers.h"
#include "console/ConsoleInterrupt.h"
#include "storage/ProductionQueue.h"
#include "storage/SqliteDb.h"
#include "verification/RunRig.h"
#include "verification/Station.h"

extern char** environ;

namespace zr3::test {
namespace {

constexpr std::chrono::milliseconds kNoRetry{0};

enum class Fault {
  kCalculatorGone,   // the USB cable pulled: answers on their way are lost too
  kStandGone,        // the stand's line goes dead
  kStop,             // Ctrl+C in the console: its interrupt flag, then Station::Stop
  kServerFrozen,     // the production server stopped (SIGSTOP)
  kServerRestarted,  // ... restarted: its connections are dropped
  kServerRefusing,   // ... shut down: connections are refused
  kResultsReadOnly,  // the results file made read-only
  kResultsFull,      // the results file's file system full
};

// Where a fault strikes: at the n-th report of a kind starting with a text,
// made just before the step. An exchange is struck at the first exchange
// line after the step's status (the request is out, the answer not yet in).
struct At {
  const char* kind;
  const char* text;
  int occurrence = 1;
  const char* armStatus = nullptr;
  int armOccurrence = 1;
};

At Status(const char* text, int occurrence = 1) { return {"status", text, occurrence}; }
At Exchange(const char* status, int occurrence = 1) {
  return {"log", "Прибор(", 1, status, occurrence};
}

struct FaultCase {
  std::string name;
  Fault fault;
  At at;
  std::string message;  // start of a box, log line or status reported after the fault
  bool completed;       // the run reached its verdict and went to its end
  bool stored;          // the record is in the results file
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// What a device fault ends in at one step.
struct Ends {
  std::string message;
  bool completed = false;
};

// One step of a run (model 3, calibration unlocked, one pass), with what the
// calculator gone, the stand gone and Ctrl+C end in there.
struct Step {
  const char* name;
  At at;
  Ends calculatorGone, standGone, stop;
};

// What the run says.
const char* const kUsbWrite = "Не удалось записать данные в USB порт!";
const char* const kUsbRead = "Ошибка выполнения при вызове m_TransmitChanel::ReadData!";
const char* const kPortNotReady = "Последовательный порт не готов!";
const std::string kPortIo = "стенд закрыл соединение";  // the dead line, said as what it is
const char* const kInterrupted = "Выполнение прервано пользователем!";
const char* const kStopped = "Операция завершена по желанию пользователя!";
const char* const kSuccess = "Операция успешно завершена!";
const char* const kLockFailed = "Запрет калибровок не был выполнен!";
const char* const kNotSaved = "Не удалось выполнить запись в базу данных Access";
const char* const kMySqlError = "Ошибка при работе с базой данных MySQL: ";

std::vector<FaultCase> AllCases() {
  const Ends ok{kSuccess, true};
  const Ends stopped{kStopped}, interrupted{kInterrupted};
  const Ends usbWrite{kUsbWrite}, usbRead{kUsbRead}, portNotReady{kPortNotReady}, portIo{kPortIo};
  const Step steps[] = {
      // Identification, before the stand's port is opened.
      {"identification", Status("Чтение версии"), usbWrite, portNotReady, stopped},
      {"identification_exchange", Exchange("Чтение версии"), usbRead, portNotReady, interrupted},
      {"calibration_read", Status("Чтение калибровочных коэффициентов"), usbWrite, portNotReady,
       stopped},
      {"settings_read", Status("Чтение инф. о настройках"), usbWrite, portNotReady, stopped},
      {"adjustment_read", Status("Чтение наладочной информации"), usbWrite, portNotReady, stopped},
      // The stand found, the operator asked, the first wait and prompt.
      {"stand_search", Status("Установка меры R в значение 51.000 Ом!"), usbWrite, portIo,
       interrupted},
      {"operator_question", {"box", "Подключен вычислитель"}, usbWrite, portIo, interrupted},
      {"connect_wait", Status("Ожидание 0.1 сек."), usbWrite, portIo, interrupted},
      {"connect_prompt", {"box", "Выполните подключение"}, usbWrite, portIo, interrupted},
      // Point 1.
      {"set_r_point1", Status("Установка меры R в значение 125.800 Ом!"), usbWrite, portIo,
       interrupted},
      {"select_n", Status("Выбор меры N!"), usbWrite, portIo, interrupted},
      {"pulse_count", Status("Установка 16 импульсов для меры N0 (младший байт)!"), usbWrite,
       portIo, interrupted},
      {"pulse_timing", Status("Установка периода 409.6 мс и длительности 204.8 мс для меры N0"),
       usbWrite, portIo, interrupted},
      {"settle_wait", Status("Ожидание 10.0 сек...."), usbWrite, portIo, interrupted},
      {"settle_countdown", {"progress", "Осталось 5.0 сек."}, usbWrite, portIo, interrupted},
      {"verify_command_1", Status("Запись служебной команды (поверка 1)"), usbWrite, portIo,
       stopped},
      {"verify_command_1_exchange", Exchange("Запись служебной команды (поверка 1)"), usbRead,
       portIo, interrupted},
      {"values_wait", Status("Ожидание 10.0 сек. для установки значений"), usbWrite, portIo,
       interrupted},
      {"start_pulses", Status("Пуск импульсов!"), usbWrite, portIo, interrupted},
      {"archive_wait", Status("Ожидание 20.0 сек."), usbWrite, portIo, interrupted},
      {"archive_read", Status("Чтение часового архива"), usbWrite, portIo, stopped},
      {"archive_exchange", Exchange("Чтение часового архива"), usbRead, portIo, interrupted},
      // Point 2: the calculator is in the mode of point 1 while the stand is set.
      {"set_r_point2", Status("Установка меры R в значение 141.200 Ом!"), usbWrite, portIo,
       interrupted},
      {"select_n_point2", Status("Выбор меры N!", 2), usbWrite, portIo, interrupted},
      {"verify_command_2", Status("Запись служебной команды (поверка 2)"), usbWrite, portIo,
       stopped},
      {"start_pulses_point2", Status("Пуск импульсов!", 2), usbWrite, portIo, interrupted},
      {"archive_read_point2", Status("Чтение часового архива", 2), usbWrite, portIo, stopped},
      // The currents (pressure inputs).
      {"set_i_5ma", Status("Установка меры I1 в значение 5.000 мА!"), usbWrite, portIo,
       interrupted},
      {"current_wait", Status("Ожидание 10.0 сек....", 3), usbWrite, portIo, interrupted},
      {"current_read", Status("Чтение текущих"), usbWrite, portIo, stopped},
      {"set_i_20ma", Status("Установка меры I1 в значение 20.000 мА!"), usbWrite, portIo,
       interrupted},
      // The stand has done its part from here on.
      {"current_read_20ma", Status("Чтение текущих", 2), usbWrite, ok, stopped},
      // "Стоп" does not cut the end command off: the pass notices it after.
      {"end_command", Status("Запись служебной команды (окончание поверки)"), usbWrite, ok,
       interrupted},
      // The lock, then (its answer in) the store.
      {"lock_read", Status("Чтение наладочной информации", 2), {kLockFailed}, ok, {kLockFailed}},
      {"lock_command",
       Status("Запись служебной команды (запрет калибровок)"),
       {kLockFailed},
       ok,
       {kLockFailed}},
      // Too late for "Стоп": the verdict is in and the calibration locked.
      {"store",
       {"log", "Прибор(", 2, "Запись служебной команды (запрет калибровок)"},
       ok,
       ok,
       {kStopped, true}},
  };
  std::vector<FaultCase> cases;
  for (const Step& s : steps) {
    const std::string n = s.name;
    for (const auto& [fault, suffix, ends] :
         {std::tuple{Fault::kCalculatorGone, "_calculator_gone", s.calculatorGone},
          std::tuple{Fault::kStandGone, "_stand_gone", s.standGone},
          std::tuple{Fault::kStop, "_stop", s.stop}}) {
      cases.push_back({n + suffix, fault, s.at, ends.message, ends.completed, ends.completed});
    }
  }
  // The stores at the end of the run, with the fault struck at the lock (the
  // production database was connected at start).
  const At lock = Status("Запись служебной команды (запрет калибровок)");
  cases.push_back({"server_frozen", Fault::kServerFrozen, lock, kMySqlError, true, true});
  cases.push_back({"server_restarted", Fault::kServerRestarted, lock, kSuccess, true, true});
  cases.push_back({"server_refusing", Fault::kServerRefusing, lock, kMySqlError, true, true});
  cases.push_back({"results_read_only", Fault::kResultsReadOnly, lock, kNotSaved, true, false});
  cases.push_back({"results_full", Fault::kResultsFull, lock, kNotSaved, true, false});
  return cases;
}

// A production server of the case's own (tests/proddb/mariadb.sh): the
// suite's shared one must not be frozen or restarted under other tests.
class ProductionServer {
 public:
  explicit ProductionServer(const std::string& name)
      : dir_(std::string(ZR3_BINARY_DIR) + "/tests/mariadb-fault-" + name) {
    ok_ = Script("start") == 0;
  }
  ~ProductionServer() {
    Thaw();
    Script("stop");
  }
  bool Ok() const { return ok_; }
  ProductionDbConnection Connection() const {
    ProductionDbConnection c;
    c.host = "127.0.0.1";
    c.user = "zr3test";
    c.password = FirstLine("password");
    c.port = std::stoi(FirstLine("port"));
    c.enable = 1;
    return c;
  }
  bool Freeze() {
    pid_ = static_cast<pid_t>(std::stol(FirstLine("mysqld.pid")));
    return kill(pid_, SIGSTOP) == 0;
  }
  void Thaw() {
    if (pid_ > 0) kill(pid_, SIGCONT);
    pid_ = -1;
  }
  bool Restart() { return Script("restart") == 0; }
  bool ShutDown() {
    down_ = true;
    return Script("halt") == 0;
  }
  bool BringBack() {
    down_ = false;
    return Script("restart") == 0;
  }
  bool Down() const { return down_; }

  // Runs a statement on a connection of the test's own; the first column of
  // the first row ("<none>" without one).
  std::string Query(const std::string& sql) {
    MYSQL* m = mysql_init(nullptr);
    std::string out = "<error>";
    const ProductionDbConnection c = Connection();
    if (mysql_real_connect(m, c.host.c_str(), c.user.c_str(), c.password.c_str(), "zr3",
                           static_cast<unsigned>(c.port), nullptr, 0) &&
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
  // Waits until no other session has a statement going (a frozen server
  // still holds the statements sent to it).
  void WaitIdle() {
    for (int i = 0; i < 300; ++i) {
      if (Query("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER='zr3test' AND "
                "ID<>CONNECTION_ID() AND COMMAND<>'Sleep'") == "0")
        return;
      usleep(100000);
    }
  }

 private:
  int Script(const char* command) const {
    std::string a0 = "bash", a1 = std::string(ZR3_SOURCE_DIR) + "/tests/proddb/mariadb.sh",
                a2 = command, a3 = dir_;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "bash", nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string FirstLine(const std::string& file) const {
    std::ifstream f(dir_ + "/" + file);
    std::string s;
    std::getline(f, s);
    return s;
  }

  std::string dir_;
  bool ok_ = false;
  bool down_ = false;
  pid_t pid_ = -1;
};

// The results file made read-only, and writable again.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~ReadOnlyFile() { Undo(); }

  // Read-only for this process: the mode, and for root (whom the mode does
  // not stop) the immutable flag.
  bool Make() {
    made_ = true;
    ::chmod(path_.c_str(), 0444);
    if (!Writable()) return true;
    return SetImmutable(true) && !Writable();
  }
  void Undo() {
    if (!made_) return;
    SetImmutable(false);
    ::chmod(path_.c_str(), 0644);
    made_ = false;
  }

 private:
  bool Writable() const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }
  bool SetImmutable(bool on) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }

  std::filesystem::path path_;
  bool made_ = false;
};

// A small file system of the case's own for the results file and the report:
// a tmpfs in a mount namespace of this process (it goes with the process),
// filled to its last block at the fault.
class SmallVolume {
 public:
  explicit SmallVolume(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    mounted_ = unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") == 0;
  }
  ~SmallVolume() {
    Drain();
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::filesystem::path& Dir() const { return dir_; }

  bool Fill() {
    const int fd = ::open(Filler().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::vector<char> chunk(65536, 'f');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
  }
  void Drain() {
    std::error_code ec;
    std::filesystem::remove(Filler(), ec);
  }

 private:
  std::filesystem::path Filler() const { return dir_ / "filler"; }
  std::filesystem::path dir_;
  bool mounted_ = false;
};

bool IsServerFault(Fault f) {
  return f == Fault::kServerFrozen || f == Fault::kServerRestarted || f == Fault::kServerRefusing;
}

// The time a run may take from the fault to its end, on the virtual clock:
// the fixed waits before the next exchange with the device that is gone (at
// most 10 s + 20 s, the stand's pulses between them), then that exchange and
// the end-of-verification command, or the store's five attempts.
constexpr uint64_t kEndsWithinMs = 45000;
// Real time, only against a run that hangs (the production server's timeouts
// are real).
constexpr std::chrono::minutes kHangGuard{4};

class FaultTable : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTable, EndsWithItsMessageAndLeavesDevicesAndFilesSound) {
  const FaultCase& c = GetParam();
  RigOptions o;
  o.calc.model = 3;
  o.calc.calibrationLocked = false;  // the lock command is part of the run
  RunRig rig(o);
  VerificationSettings settings = rig.settings;
  settings.checkKalibrEnable = 0;
  settings.standPort = RunRig::kStandPort;
  StationConfig config = rig.config;

  std::unique_ptr<ProductionServer> server;
  if (IsServerFault(c.fault)) {
    server = std::make_unique<ProductionServer>(c.name);
    ASSERT_TRUE(server->Ok()) << "no MariaDB server (tests/proddb/mariadb.sh)";
    config.productionDb = server->Connection();
    settings.productionDbEnabled = true;
    server->Query("INSERT INTO adevices (serial, verified, comment) VALUES (" +
                  std::to_string(o.calc.serial) + ", 0, 'собран')");
  }
  std::unique_ptr<SmallVolume> volume;
  if (c.fault == Fault::kResultsFull) {
    volume = std::make_unique<SmallVolume>(rig.dir / "volume");
    if (!volume->Mounted()) GTEST_SKIP() << "no mount namespace for a small file system here";
    settings.resultsPath = volume->Dir() / "PDB.sqlite";
    settings.reportPath = volume->Dir() / "Report.htm";
    std::string error;
    ASSERT_TRUE(ResultsFile::CreateFromTemplate(settings.resultsPath, error)) << error;
  }
  {
    // The front ends open the results file at start-up (its schema brought up
    // to date there); a run only checks it.
    ResultsStore db;
    ASSERT_TRUE(db.File().Open(settings.resultsPath.string(), true, nullptr));
  }
  ReadOnlyFile readOnly(settings.resultsPath);
  if (c.fault == Fault::kResultsReadOnly) {
    WriteFileBytes(rig.dir / "probe", "x");
    ReadOnlyFile probe(rig.dir / "probe");
    if (!probe.Make()) GTEST_SKIP() << "a file cannot be made read-only for this process here";
  }
  if (c.fault == Fault::kStop) ConsoleInterrupt::Install();

  Station station(rig.observer, config);
  std::atomic<bool> struck{false};
  std::atomic<bool> faultMade{true};
  uint64_t faultTick = 0;
  size_t faultEvent = 0;
  rig.StopAt(c.at.kind, c.at.text, c.at.occurrence, c.at.armStatus ? "status" : "",
             c.at.armStatus ? c.at.armStatus : "", c.at.armOccurrence);
  // On the worker, at the step: the run goes on from there with the fault.
  rig.observer.stop = [&] {
    faultTick = Clock().TickMs();
    faultEvent = rig.observer.Events().size();
    bool made = true;
    switch (c.fault) {
      case Fault::kCalculatorGone: rig.backend.Port(RunRig::kCalcPath)->Unplug(); break;
      case Fault::kStandGone: rig.standSim.Vanish(); break;
      case Fault::kStop:
        // What the console's interrupt watcher does with the flag.
        raise(SIGINT);
        if (ConsoleInterrupt::Requested()) {
          ConsoleInterrupt::Reset();
          station.Stop();
        } else {
          made = false;
        }
        break;
      case Fault::kServerFrozen: made = server->Freeze(); break;
      case Fault::kServerRestarted: made = server->Restart(); break;
      case Fault::kServerRefusing: made = server->ShutDown(); break;
      case Fault::kResultsReadOnly: made = readOnly.Make(); break;
      case Fault::kResultsFull: made = volume->Fill(); break;
    }
    faultMade = made;
    struck = true;
  };

  station.ConnectProductionDatabase();
  ASSERT_TRUE(station.StartRun(settings));
  RunOutcome outcome;
  ASSERT_TRUE(rig.observer.WaitFinished(kHangGuard, &outcome)) << "the run did not end";
  const uint64_t endTick = Clock().TickMs();
  if (server) server->Thaw();
  readOnly.Undo();
  if (volume) volume->Drain();

  ASSERT_TRUE(struck) << "the run never reached the step";
  ASSERT_TRUE(faultMade) << "the fault could not be made here";
  const std::vector<RunEvent> events = rig.observer.Events();
  bool reported = false;
  std::string after;  // what the run said after the fault, for the failure text
  for (size_t i = faultEvent; i < events.size(); ++i) {
    const RunEvent& e = events[i];
    if (e.kind != "box" && e.kind != "log" && e.kind != "status") continue;
    if (e.text.rfind(c.message, 0) == 0) reported = true;
    if (e.text.find(") USB ") == std::string::npos && e.text.find(") COM") == std::string::npos)
      after += "\n  " + e.kind + ": " + e.text;
  }
  EXPECT_TRUE(reported) << "no \"" << c.message << "\" after the fault; the run said:" << after;
  EXPECT_LE(endTick - faultTick, kEndsWithinMs);
  EXPECT_EQ(outcome.completed, c.completed);

  // A calculator that can still be reached is not left measuring; neither
  // link stays open.
  if (!rig.calc.Vanished()) EXPECT_EQ(rig.calc.VerificationMode(), 0);
  EXPECT_FALSE(rig.standOpenAtEnd);
  EXPECT_FALSE(rig.calcOpenAtEnd);

  // The results file is sound and holds the record once, or not at all.
  {
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(settings.resultsPath.string(), false));
    SqliteStatement st = raw.Prepare("PRAGMA integrity_check");
    ASSERT_EQ(st.Step(), SQLITE_ROW);
    EXPECT_EQ(st.Text(0), "ok");
  }
  rig.settings.resultsPath = settings.resultsPath;
  EXPECT_EQ(rig.StoredRecords().size(), c.stored ? 1u : 0u);
  EXPECT_EQ(outcome.stored, c.stored);

  // A report only with a verdict, and then a whole page.
  EXPECT_EQ(std::filesystem::exists(settings.reportPath), !outcome.reportPath.empty());
  if (!outcome.reportPath.empty()) {
    const std::string page = ReadFileBytes(settings.reportPath);
    EXPECT_TRUE(page.size() >= 7 && page.compare(page.size() - 7, 7, "</HTML>") == 0);
  }

  // The production server holds the row at most once, when it is still there.
  if (server && !server->Down()) {
    server->WaitIdle();
    const std::string rows =
        server->Query("SELECT COUNT(*) FROM vestora WHERE serial=" + std::to_string(o.calc.serial));
    if (c.fault == Fault::kServerRestarted)
      EXPECT_EQ(rows, "1");
    else
      EXPECT_TRUE(rows == "0" || rows == "1") << rows;
  }

  // A record that did not reach the server waits in the results file and
  // arrives once when the server is back.
  if (server) {
    const int queued = ProductionQueue(settings.resultsPath).Count();
    EXPECT_EQ(queued, c.fault == Fault::kServerRestarted ? 0 : 1);
    if (server->Down()) ASSERT_TRUE(server->BringBack());
    ProductionLink link(rig.observer, server->Connection(), kNoRetry);
    link.SetResultsPath(settings.resultsPath);
    const ProductionLink::SyncCounts sync = link.Sync();
    EXPECT_EQ(sync.sent, queued);
    EXPECT_EQ(sync.pending, 0);
    const std::string serial = std::to_string(o.calc.serial);
    EXPECT_EQ(server->Query("SELECT COUNT(*) FROM vestora WHERE serial=" + serial), "1");
    EXPECT_EQ(server->Query("SELECT verified FROM adevices WHERE serial=" + serial), "1");
    EXPECT_EQ(server->Query("SELECT COUNT(*) FROM ahistory WHERE serial=" + serial), "1");
  }
}

INSTANTIATE_TEST_SUITE_P(Run, FaultTable, ::testing::ValuesIn(AllCases()),
                         [](const auto& i) { return i.param.name; });

}  // namespace
}  // namespace zr3::test
