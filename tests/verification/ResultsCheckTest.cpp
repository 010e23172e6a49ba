// A results file that cannot take the record ends the run before the run
// touches a device: no enumeration, no exchange, nothing locked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "RunRig.h"
#include "app/UserInterface.h"
#include "verification/StartupContext.h"

namespace zr3 {
namespace {

using test::RunRig;
using test::WriteFileBytes;

// Counts what the run asks of the USB layer.
class CountingHid final : public IHidBackend {
 public:
  // Keeps only a reference, so the wrapped backend must outlive this object.
  explicit CountingHid(IHidBackend& inner) : inner_(inner) {}
  std::vector<HidDeviceInfo> Enumerate() override {
    // Counted before the inner call, so an attempt that fails counts as well.
    ++calls;
    return inner_.Enumerate();
  }
  std::unique_ptr<IHidDevice> Open(const std::string& path) override {
    ++calls;
    return inner_.Open(path);
  }
  // Atomic, so the count also holds if the run asks from another thread.
  std::atomic<int> calls{0};

 private:
  IHidBackend& inner_;
};

// Another process holding the results file locked until it is destroyed.
class LockingProcess {
 public:
  // Forks a child that takes the lock, reports over one pipe and waits on the other. The
  // constructor returns only after that report, so Locked() is settled without any sleeping. It
  // has to be another process: the POSIX file locks SQLite uses on Unix do not conflict within one
  // process, and closing any descriptor of the file there would drop them.
  LockingProcess(const std::string& path, const char* begin) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child must give up its copy of this end; while it held one, its read below would never
      // see end of file.
      close(release[1]);
      SqliteDb db;
      // Nothing commits, so the lock lasts as long as the child and the inserted row never becomes
      // part of the file.
      char ok = db.Open(path, false) && db.Execute(begin) &&
                        db.Execute("INSERT INTO Results DEFAULT VALUES")
                    ? 1
                    : 0;
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      char c;
      // No byte is ever sent; read returns 0 once the parent's end is closed, even if the parent
      // died.
      while (read(release[0], &c, 1) > 0) {
      }
      // _exit skips the exit handlers and stream flushing that the child inherited from the test
      // program.
      _exit(0);
    }
    // With the parent's write end closed, the read below gets end of file if the child dies before
    // it reports, and does not hang.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char ok = 0;
    locked_ = read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
  }
  ~LockingProcess() {
    // Close first, then wait: the child ends only when this pipe closes, so the reverse order
    // would block for ever.
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool Locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

enum class Bad { kEmpty, kNoTables, kNotADatabase, kCutDatabase, kLocked, kReadLocked, kNotOpened };

struct BadFile {
  const char* name;
  Bad kind;
  const char* message;  // a part of the message the run ends with
};

class RunWithBadResultsFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(RunWithBadResultsFile, EndsBeforeAnyDeviceIsTouched) {
  const BadFile& c = GetParam();
  RunRig rig;
  CountingHid counting(*rig.config.hidBackend);
  rig.config.hidBackend = &counting;
  const std::string path = rig.settings.resultsPath.string();
  std::unique_ptr<LockingProcess> lock;
  switch (c.kind) {
    case Bad::kEmpty: WriteFileBytes(path, ""); break;
    case Bad::kNoTables: {
      std::filesystem::remove(path);
      SqliteDb raw;
      ASSERT_TRUE(raw.Open(path, true));
      ASSERT_TRUE(raw.Execute("CREATE TABLE Other (x INTEGER)"));
      break;
    }
    case Bad::kNotADatabase: WriteFileBytes(path, std::string(4096, 'x')); break;
    case Bad::kCutDatabase: {
      // A file of some size cut in the middle of its pages.
      {
        ResultsStore db;
        ASSERT_TRUE(db.File().Open(path, false, nullptr));
        for (uint32_t i = 0; i < 40; ++i) {
          ResultsRecord r;
          r.version.SetSerialNumber(100 + i);
          r.verifier = "Иванов И.И.";
          ASSERT_TRUE(db.WriteResult(r, nullptr, false));
        }
      }
      const std::string bytes = test::ReadFileBytes(path);
      ASSERT_GT(bytes.size(), 16384u);
      WriteFileBytes(path, bytes.substr(0, bytes.size() / 2 + 100));
      break;
    }
    case Bad::kLocked:
      lock = std::make_unique<LockingProcess>(path, "BEGIN IMMEDIATE");
      ASSERT_TRUE(lock->Locked());
      break;
    case Bad::kReadLocked:
      lock = std::make_unique<LockingProcess>(path, "BEGIN EXCLUSIVE");
      ASSERT_TRUE(lock->Locked());
      break;
    case Bad::kNotOpened: rig.settings.resultsOpenedAtStartup = false; break;
  }
  const std::string before = test::ReadFileBytes(path);

  const RunOutcome r = rig.Run();
  EXPECT_FALSE(r.completed);
  EXPECT_FALSE(r.stored);
  EXPECT_EQ(counting.calls.load(), 0) << "the USB layer was asked";
  EXPECT_FALSE(rig.host.reportShown);
  EXPECT_FALSE(std::filesystem::exists(rig.settings.reportPath));
  ASSERT_EQ(rig.observer.Of("box").size(), 1u);
  EXPECT_NE(rig.observer.Of("box")[0].find(path), std::string::npos);
  EXPECT_NE(rig.observer.Of("box")[0].find(c.message), std::string::npos)
      << rig.observer.Of("box")[0];
  for (const std::string& line : rig.observer.Of("log")) {
    EXPECT_EQ(line.rfind("Прибор", 0), std::string::npos) << line;
    EXPECT_EQ(line.rfind("ПЛН5", 0), std::string::npos) << line;
  }
  lock.reset();
  EXPECT_EQ(test::ReadFileBytes(path), before) << "the check wrote into the file";
}

// The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    ResultsCheck, RunWithBadResultsFile,
    ::testing::Values(
        BadFile{"empty_file", Bad::kEmpty, "поврежден или не является базой данных результатов"},
        BadFile{"no_tables", Bad::kNoTables, "поврежден или не является базой данных результатов"},
        BadFile{"not_a_database", Bad::kNotADatabase,
                "поврежден или не является базой данных результатов"},
        BadFile{"cut_database", Bad::kCutDatabase,
                "поврежден или не является базой данных результатов"},
        BadFile{"locked_for_writing", Bad::kLocked, "файл занят другой программой"},
        BadFile{"locked_for_reading", Bad::kReadLocked, "файл занят другой программой"},
        BadFile{"not_opened_at_startup", Bad::kNotOpened, "не был открыт при запуске программы"}),
    [](const auto& i) { return std::string(i.param.name); });

// The outcome of the start-up open reaches the settings of every run: a
// damaged file is said so once at start-up, left as it is, and the runs know
// it was not opened.
TEST(ResultsCheck, StartupOpenOutcomeGoesIntoTheRunSettings) {
  struct Case {
    const char* name;
    const char* bytes;  // nullptr: no file yet
    bool opened;
  };
  const Case cases[] = {
      {"no file: made from the template", nullptr, true},
      {"damaged file", "SQLite format 3 but nothing after it", false},
  };
  struct Boxes final : QuietUserInterface {
    std::vector<std::string> texts;
    int Ask(const Question& q) override {
      texts.push_back(q.text);
      return mb::kIdOk;
    }
  };
  for (const Case& c : cases) {
    test::TempDir home;
    StartupContext ctx;
    ctx.Start({home.path(), false, ""});
    const std::filesystem::path path = ctx.ResultsPath();
    if (c.bytes) WriteFileBytes(path, c.bytes);
    Boxes reporter;
    EXPECT_EQ(ctx.OpenResultsAtStartup(&reporter), c.opened) << c.name;
    EXPECT_EQ(SettingsFromStartup(ctx).resultsOpenedAtStartup, c.opened) << c.name;
    if (c.bytes) {
      ASSERT_EQ(reporter.texts.size(), 1u) << c.name;
      EXPECT_NE(reporter.texts[0].find("поврежден"), std::string::npos) << reporter.texts[0];
      EXPECT_EQ(test::ReadFileBytes(path), c.bytes) << c.name << ": written into";
    } else {
      EXPECT_TRUE(reporter.texts.empty()) << c.name;
      EXPECT_TRUE(std::filesystem::exists(path)) << c.name;
    }
  }
}

TEST(ResultsCheck, SoundFileLetsTheRunStoreItsRecord) {
  RunRig rig;
  const RunOutcome r = rig.Run();
  EXPECT_TRUE(r.stored);
  EXPECT_EQ(rig.StoredRecords().size(), 1u);  // the check's own row is not kept
}

}  // namespace
}  // namespace zr3
