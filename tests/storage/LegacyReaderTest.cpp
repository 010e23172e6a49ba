// The legacy Jet import through the reader process: the stream between the
// reader program and the import, and every way the reader can fail (a file
// that crashes mdbtools, a stream cut short or garbled, an error exit, no
// answer, no program). Each is refused with its message, nothing is
// appended and the results file stays sound.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "StorageTestSupport.h"
#include "storage/LegacyMdbReader.h"
#include "storage/LegacyMdbStream.h"
#include "storage/ResultsMerge.h"
#include "storage/ResultsStore.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;
using test::MakeRecord;
using test::RecordingReporter;
using test::TempDir;

const std::string kFixtures = std::string(ZR3_FIXTURES_DIR) + "/legacy-mdb/";

struct Decoded {
  LegacyStreamResult result;
  std::vector<std::string> columns;
  std::vector<std::vector<DbValue>> rows;
  int64_t stated = -1;
};

// Decodes `bytes` handed over `chunk` bytes at a time.
Decoded Decode(const std::string& bytes, size_t chunk = 7) {
  Decoded d;
  size_t at = 0;
  d.result = DecodeLegacyStream(
      [&](char* buf, size_t n) -> long {
        const size_t k = std::min({n, chunk, bytes.size() - at});
        std::memcpy(buf, bytes.data() + at, k);
        at += k;
        return static_cast<long>(k);
      },
      d.columns,
      [&](std::vector<DbValue>& row) {
        d.rows.push_back(row);
        return true;
      },
      &d.stated);
  return d;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(LegacyStreamTest, EveryValueComesBackAsWritten) {
  const double nanWithPayload = [] {
    uint64_t bits = 0x7FF800000000BEEFull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }();
  const std::vector<std::vector<DbValue>> rows = {
      {DbNull{}, int64_t{0}, 0.0, std::string()},
      {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), -0.0,
       std::string("Иванов И.И.")},
      {int64_t{-1}, int64_t{15012345}, nanWithPayload, std::string("a\0b", 3)},
      {std::string(60000, 'F'), DbNull{}, std::numeric_limits<double>::denorm_min(),
       static_cast<double>(24.2f)},
  };
  LegacyStreamWriter w;
  w.Columns({"A", "Б", "C", "D"}, static_cast<int64_t>(rows.size()));
  for (const auto& r : rows) w.Row(r);
  w.Status(true, {});
  for (size_t chunk : {size_t{1}, size_t{5}, size_t{65536}}) {
    SCOPED_TRACE(chunk);
    const Decoded d = Decode(w.Bytes(), chunk);
    ASSERT_EQ(d.result.kind, LegacyStreamResult::kOk) << d.result.text;
    EXPECT_EQ(d.columns, (std::vector<std::string>{"A", "Б", "C", "D"}));
    EXPECT_EQ(d.stated, 4);
    ASSERT_EQ(d.rows.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < 4; ++c) {
        const DbValue& want = rows[r][c];
        const DbValue& got = d.rows[r][c];
        ASSERT_EQ(got.index(), want.index()) << r << "," << c;
        if (const auto* x = std::get_if<double>(&want))
          EXPECT_TRUE(SameBits(*x, std::get<double>(got))) << r << "," << c;
        else
          EXPECT_EQ(got, want) << r << "," << c;
      }
    }
  }
}

// A stream as the reader writes it, then every kind of damage to it.
TEST(LegacyStreamTest, DamagedStreamsAreRefused) {
  LegacyStreamWriter w;
  w.Columns({"Serial", "Poveritel"}, 2);
  w.Row({int64_t{1}, std::string("Иванов")});
  w.Row({int64_t{2}, DbNull{}});
  w.Status(true, {});
  const std::string good = w.Bytes();
  ASSERT_EQ(Decode(good).result.kind, LegacyStreamResult::kOk);

  // Every cut, at every byte: the stream of a reader that died there.
  for (size_t n = 0; n < good.size(); ++n) {
    const Decoded d = Decode(good.substr(0, n));
    EXPECT_EQ(d.result.kind, LegacyStreamResult::kTruncated) << "cut at " << n;
  }

  auto u32 = [](uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  const std::string magic(legacystream::kMagic, sizeof legacystream::kMagic);
  const size_t columnsEnd = magic.size() + 5 + [&] {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
      n |= static_cast<uint32_t>(static_cast<uint8_t>(good[magic.size() + 1 + i])) << (8 * i);
    return n;
  }();
  const std::string columns = good.substr(magic.size(), columnsEnd - magic.size());
  const std::string body = good.substr(columnsEnd);  // rows and status
  LegacyStreamWriter one;
  one.Row({int64_t{1}, std::string("x")});
  const std::string row = one.Bytes().substr(magic.size());
  LegacyStreamWriter end;
  end.Status(true, {});
  const std::string ok = end.Bytes().substr(magic.size());

  struct Case {
    const char* name;
    std::string bytes;
    LegacyStreamResult::Kind kind;
  };
  const Case cases[] = {
      {"another format", "ZR3MDB\x02\n" + columns + body, LegacyStreamResult::kMalformed},
      {"text, not a stream", "error: reading page 13096 failed.\n", LegacyStreamResult::kMalformed},
      {"unknown record", magic + "Q" + u32(0) + columns + body, LegacyStreamResult::kMalformed},
      {"record longer than any row", magic + "R" + u32(0x7FFFFFFF) + "xx",
       LegacyStreamResult::kMalformed},
      // The length is believable: the decoder waits for the bytes and
      // holds only those that came.
      {"record cut short", magic + columns + "R" + u32(20u << 20) + "xx",
       LegacyStreamResult::kTruncated},
      {"columns twice", magic + columns + columns + body, LegacyStreamResult::kMalformed},
      {"row before the columns", magic + row + ok, LegacyStreamResult::kMalformed},
      {"row with another value count",
       magic + columns + "R" + u32(6) + u32(1) + std::string(2, '\0'),
       LegacyStreamResult::kMalformed},
      {"row with a value too few", magic + columns + "R" + u32(5) + u32(2) + std::string(1, '\0'),
       LegacyStreamResult::kMalformed},
      {"value of no type", magic + columns + "R" + u32(6) + u32(2) + "\x09" + std::string(1, '\0'),
       LegacyStreamResult::kMalformed},
      {"text longer than its record",
       magic + columns + "R" + u32(4 + 1 + 4 + 1) + u32(2) + "\x03" + u32(1000) +
           std::string(1, '\0'),
       LegacyStreamResult::kMalformed},
      {"more rows than the catalogue", magic + columns + row + row + row + ok,
       LegacyStreamResult::kMalformed},
      {"fewer rows than the catalogue, status ok", magic + columns + row + ok,
       LegacyStreamResult::kMalformed},
      {"bytes after the status", good + "R", LegacyStreamResult::kMalformed},
      {"status of no kind", magic + "Z" + u32(5) + "\x07" + u32(0), LegacyStreamResult::kMalformed},
      {"column count beyond any table", magic + "C" + u32(4) + u32(1u << 30),
       LegacyStreamResult::kMalformed},
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(c.bytes);
    EXPECT_EQ(d.result.kind, c.kind) << c.name << ": " << d.result.text;
  }
}

TEST(LegacyStreamTest, RefusalCarriesTheReadersReason) {
  LegacyStreamWriter w;
  w.Columns({"Serial"}, 5000);
  w.Row({int64_t{1}});
  w.Status(false, "файл поврежден, прочитано записей 1 из 5000");
  const Decoded d = Decode(w.Bytes());
  EXPECT_EQ(d.result.kind, LegacyStreamResult::kRefused);
  EXPECT_EQ(d.result.text, "файл поврежден, прочитано записей 1 из 5000");
}

// Stand-ins for a reader that misbehaves in ways no file makes it: shell
// scripts started exactly as the reader is.
fs::path Script(const TempDir& dir, const std::string& name, const std::string& body) {
  const fs::path p = dir / name;
  test::WriteFileBytes(p, "#!/bin/sh\n" + body + "\n");
  ::chmod(p.c_str(), 0755);
  return p;
}

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

struct LegacyReaderTest : ::testing::Test {
  void SetUp() override {
    if (!LegacyMdbReader::Available()) GTEST_SKIP() << "built without mdbtools";
    ASSERT_FALSE(test::LegacyReader().empty()) << "the reader program is not built";
    local = dir / "PDB.sqlite";
    ResultsStore db;
    ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), nullptr));
    ResultsRecord r = MakeRecord(10, false, 1);
    ASSERT_TRUE(db.WriteResult(r, nullptr, false));
  }
  TempDir dir;
  fs::path local;
};

// Each failure through the whole import: refused with its message, the
// results file byte for byte as before and sound.
TEST_F(LegacyReaderTest, EveryReaderFailureRefusesTheImportAndAppendsNothing) {
  const fs::path real = test::LegacyReader();
  const std::string crashing = kFixtures + "legacy-empty-usage-map.mdb";
  struct Case {
    const char* name;
    fs::path program;
    std::string source;
    std::string why;  // the message after the file name
  };
  const Case cases[] = {
      // A real damaged file on which mdbtools dereferences NULL (the fuzz
      // finding): the reader dies of SIGSEGV, or exits 1 where a sanitizer
      // catches it first.
      {"file that crashes the library", real, crashing,
       ": файл поврежден, программа чтения файла Access завершилась аварийно ("},
      {"stream cut short", Script(dir, "cut.sh", Quoted(real) + " \"$@\" | head -c 3000"),
       kFixtures + "legacy.mdb",
       ": файл поврежден, программа чтения файла Access передала неполные данные!"},
      {"garbled stream", Script(dir, "garbled.sh", "echo 'mdb: opened'"), kFixtures + "legacy.mdb",
       ": файл поврежден, программа чтения файла Access передала неверные данные (неизвестный формат)!"},
      {"error exit",
       Script(dir, "exit3.sh", "echo 'error: reading page 13096 failed.' >&2\nexit 3"),
       kFixtures + "legacy.mdb",
       ": файл поврежден, программа чтения файла Access завершилась аварийно (код 3)!"},
      {"no program", dir / "Service" / "zr3-mdb-reader", kFixtures + "legacy.mdb",
       ": программа чтения файла Access не найдена (Service/zr3-mdb-reader)!"},
      {"not a program", dir / "PDB.sqlite", kFixtures + "legacy.mdb",
       ": программа чтения файла Access не найдена (Service/zr3-mdb-reader)!"},
  };
  const std::string before = test::ReadFileBytes(local);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingReporter rep;
    ResultsStore db;
    ResultsMerge merge(db.File());
    merge.SetLegacyReaderProgram(c.program);
    ASSERT_TRUE(db.File().Open(local.string(), false, nullptr));
    EXPECT_FALSE(merge.MergeResults(c.source, &rep));
    ASSERT_EQ(rep.boxes.size(), 1u);
    const std::string prefix =
        "Невозможно импортировать данные из файла " + fs::canonical(c.source).string() + c.why;
    EXPECT_EQ(rep.boxes[0].text.rfind(prefix, 0), 0u) << rep.boxes[0].text;
    std::vector<ResultsRecord> rows;
    EXPECT_TRUE(db.ReadResults(ResultsQuery::All(), rows, nullptr));
    EXPECT_EQ(rows.size(), 1u);
    db.File().Close();
    EXPECT_EQ(test::ReadFileBytes(local), before);
    EXPECT_EQ(ResultsFile::DamageText(local.string()), "");
  }
}

// What the reader says on its standard error goes into the log line, not
// into the operator's message.
TEST_F(LegacyReaderTest, ReadersLastErrorLineIsLoggedNotShown) {
  const fs::path program = Script(
      dir, "noisy.sh",
      "echo 'warning: something earlier' >&2\necho 'error: reading page 13096 failed.' >&2\nexit 3");
  RecordingReporter rep;
  ResultsStore db;
  ResultsMerge merge(db.File());
  merge.SetLegacyReaderProgram(program);
  ASSERT_TRUE(db.File().Open(local.string(), false, nullptr));
  EXPECT_FALSE(merge.MergeResults(kFixtures + "legacy.mdb", &rep));
  ASSERT_EQ(rep.boxes.size(), 1u);
  ASSERT_EQ(rep.logs.size(), 1u);
  EXPECT_EQ(rep.logs[0], rep.boxes[0].text + " (error: reading page 13096 failed.)");
  EXPECT_EQ(rep.boxes[0].text.find("13096"), std::string::npos);
}

// A reader that stops answering is ended after the idle limit, and reaped.
TEST_F(LegacyReaderTest, ReaderThatStopsAnsweringIsEndedAndReaped) {
  const fs::path pidFile = dir / "reader.pid";
  const fs::path program =
      Script(dir, "hang.sh", "echo $$ > " + Quoted(pidFile) + "\nexec sleep 600");
  LegacyMdbReader reader(program);
  reader.SetIdleLimitMs(300);
  std::string error;
  ASSERT_TRUE(reader.Open(kFixtures + "legacy.mdb", error)) << error;
  std::vector<std::string> columns;
  EXPECT_FALSE(reader.ReadTable(
      "Results", columns, [](std::vector<DbValue>&) { return true; }, error));
  EXPECT_EQ(error.rfind("файл поврежден, программа чтения файла Access не отвечала", 0), 0u)
      << error;
  const pid_t pid = std::stoi(test::ReadFileBytes(pidFile));
  errno = 0;
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);  // gone, and no zombie left
}

// The caller may stop a read early: the reader is ended, and the next read
// of the same file starts afresh.
TEST_F(LegacyReaderTest, ReadStoppedEarlyEndsTheReaderAndTheNextReadIsWhole) {
  LegacyMdbReader reader(test::LegacyReader());
  std::string error;
  ASSERT_TRUE(reader.Open(kFixtures + "legacy.mdb", error)) << error;
  std::vector<std::string> columns;
  int rows = 0;
  ASSERT_TRUE(reader.ReadTable(
      "Results", columns, [&](std::vector<DbValue>&) { return ++rows < 1; }, error))
      << error;
  EXPECT_EQ(rows, 1);
  rows = 0;
  int64_t stated = -1;
  ASSERT_TRUE(reader.ReadTable(
      "Results", columns, [&](std::vector<DbValue>&) { return ++rows > 0; }, error, &stated))
      << error;
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(stated, 3);
  EXPECT_EQ(columns.front(), "Index");
  EXPECT_FALSE(reader.ReadTable(
      "NoSuchTable", columns, [](std::vector<DbValue>&) { return true; }, error));
  EXPECT_EQ(error, "в файле нет таблицы NoSuchTable");
}

}  // namespace
}  // namespace zr3
