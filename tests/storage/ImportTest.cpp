// The import of another results file: the merge's key semantics, legacy Jet
// files read cell for cell, older sources, refused paths and the worker.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <random>

#ifdef ZR3_HAVE_MDB
#include <glib.h>
#endif

#include "StorageTestSupport.h"
#include "storage/LegacyMdbReader.h"
#include "storage/ResultsImport.h"
#include "storage/ResultsMerge.h"
#include "storage/ResultsStore.h"

// POSIX leaves the declaration of environ to the program; posix_spawnp below takes it so that the
// tool runs with this process's own environment.
extern char** environ;

namespace zr3 {
namespace {

using test::Cell;
using test::MakeRecord;
using test::RecordingReporter;
using test::TempDir;

// The trailing slash is part of the value, because the tests append bare file names to it.
const std::string kFixtures = std::string(ZR3_FIXTURES_DIR) + "/legacy-mdb/";

// Splits on newlines and tabs and decodes nothing, so a \N cell stays two characters. A newline at
// the end of the text adds no row, but an empty line does give a row with a single empty cell;
// that is why callers drop trailing rows of at most one cell.
std::vector<std::vector<std::string>> ParseTsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    size_t p = 0;
    // The cell is stored before the exit test, so each line gives at least one cell and a line
    // that ends in a tab keeps its empty last cell: "a<TAB>" becomes "a" and "".
    while (true) {
      size_t t = line.find('\t', p);
      cells.push_back(line.substr(p, t == std::string::npos ? std::string::npos : t - p));
      if (t == std::string::npos) break;
      p = t + 1;
    }
    rows.push_back(std::move(cells));
    pos = end + 1;
  }
  return rows;
}

// `tool -dc file` into a file (an argument vector, no shell); false when the
// tool could not be run or failed.
bool Unpack(const char* tool, const std::string& packed, const std::filesystem::path& out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard output of the tool is opened straight on the target file, truncating what was there,
  // so the unpacked bytes never pass through this process.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The argument vector needs writable char pointers, hence the named strings, which must stay
  // alive until the spawn call has returned.
  std::string a0 = tool, a1 = "-dc", a2 = packed;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  pid_t pid;
  // posix_spawnp returns the error number itself instead of setting errno, and pid holds a value
  // to wait for only when that number is 0.
  int rc = posix_spawnp(&pid, tool, &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Counts through a connection of its own and so sees committed rows, even while the test still has
// the file open elsewhere. It returns a value, and gtest's ASSERT macros need a void function,
// hence EXPECT.
int64_t Count(const std::filesystem::path& file) {
  SqliteDb raw;
  EXPECT_TRUE(raw.Open(file.string(), false));
  return std::stoll(Cell(raw, "SELECT count(*) FROM Results"));
}

// Every cell of the file's Results against an expected table: NULL and ''
// alike, singles compared as 32-bit floats.
void ExpectTable(const std::filesystem::path& file,
                 const std::vector<std::vector<std::string>>& want) {
  SqliteDb raw;
  ASSERT_TRUE(raw.Open(file.string(), false));
  SqliteStatement st = raw.Prepare("SELECT * FROM Results ORDER BY \"Index\"");
  ASSERT_TRUE(st.Valid());
  const auto& header = want[0];
  std::vector<int> col(header.size(), -1);
  for (size_t c = 0; c < header.size(); ++c)
    for (int i = 0; i < st.ColumnCount(); ++i)
      if (st.ColumnName(i) == header[c]) col[c] = i;
  for (size_t c = 0; c < header.size(); ++c) ASSERT_GE(col[c], 0) << header[c];
  size_t row = 1;
  int mismatches = 0;
  while (st.Step() == 100) {
    ASSERT_LT(row, want.size());
    for (size_t c = 0; c < header.size() && mismatches < 20; ++c) {
      const std::string& e = want[row][c];
      const int i = col[c];
      bool same;
      std::string got = st.IsNull(i) ? "\\N" : st.Text(i);
      if (header[c].rfind("Ext_", 0) == 0 && e != "\\N" && !st.IsNull(i)) {
        same = std::strtof(e.c_str(), nullptr) == static_cast<float>(st.Real(i));
      } else {
        const bool eNull = e == "\\N" || e.empty(), gNull = got == "\\N" || got.empty();
        same = (eNull && gNull) || e == got;
      }
      if (!same) {
        ++mismatches;
        ADD_FAILURE() << file.filename() << " row " << row << " " << header[c] << ": want "
                      << e.substr(0, 80) << " got " << got.substr(0, 80);
      }
    }
    ++row;
  }
  EXPECT_EQ(row, want.size());
}

struct ImportTest : ::testing::Test {
  TempDir dir;
  RecordingReporter rep;
  std::filesystem::path NewFile(const std::string& name) {
    auto folder = dir / name;
    std::filesystem::create_directories(folder);
    ResultsStore db;
    EXPECT_TRUE(db.File().OpenAtStartup(folder, nullptr));
    return folder / "PDB.sqlite";
  }
};

TEST_F(ImportTest, KeysDecideWhatIsAppended) {
  auto local = NewFile("local");
  auto other = NewFile("other");
  {
    ResultsStore db;
    ASSERT_TRUE(db.File().Open(local.string(), false, nullptr));
    ResultsRecord r = MakeRecord(10, false, 1, {2024, 1, 0, 1, 8, 0, 0, 0});
    ASSERT_TRUE(db.WriteResult(r, nullptr, false));
  }
  {
    ResultsStore db;
    ASSERT_TRUE(db.File().Open(other.string(), false, nullptr));
    // Same serial and print date as the local row, other content: skipped.
    ResultsRecord same = MakeRecord(10, true, 2, {2024, 1, 0, 1, 8, 0, 0, 0});
    same.verifier = "Другой";
    ASSERT_TRUE(db.WriteResult(same, nullptr, false));
    // Two records of one device with different print dates: both come.
    ResultsRecord a = MakeRecord(10, false, 3, {2024, 1, 0, 2, 8, 0, 0, 0});
    a.verifier = "О'Нил Шамиль";
    ASSERT_TRUE(db.WriteResult(a, nullptr, false));
    ResultsRecord b = MakeRecord(11, true, 4, {2024, 1, 0, 2, 8, 0, 0, 0});
    ASSERT_TRUE(db.WriteResult(b, nullptr, false));
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(other.string(), false));
    // Rows with a NULL key, one of them twice.
    ASSERT_TRUE(raw.Execute("INSERT INTO Results (Serial, DatePrint) VALUES (12, NULL)"));
    ASSERT_TRUE(raw.Execute("INSERT INTO Results (Serial, DatePrint) VALUES (12, NULL)"));
    ASSERT_TRUE(raw.Execute(
        "INSERT INTO Results (Serial, DatePrint) VALUES (NULL, '2024-01-01 08:00:00')"));
    ASSERT_TRUE(raw.Execute("INSERT INTO Results (Serial, DatePrint) VALUES (NULL, NULL)"));
  }
  ResultsStore db;
  ResultsMerge merge(db.File());
  ASSERT_TRUE(db.File().Open(local.string(), false, &rep));
  using Counts = std::array<int64_t, 3>;  // read, added, already present
  auto counts = [&] {
    const ResultsMerge::MergeCounts& c = merge.LastMergeCounts();
    return Counts{c.read, c.added, c.present};
  };
  ASSERT_TRUE(merge.MergeResults(other.string(), &rep));
  EXPECT_EQ(Count(local), 7);  // 1 + 2 new + every row with a NULL key
  EXPECT_EQ(counts(), (Counts{7, 6, 1}));
  ASSERT_TRUE(merge.MergeResults(other.string(), &rep));
  EXPECT_EQ(Count(local), 7);  // the same file again adds nothing, NULL keys included
  EXPECT_EQ(counts(), (Counts{7, 0, 7}));
  ASSERT_TRUE(merge.MergeResults(local.string(), &rep));  // into itself
  EXPECT_EQ(Count(local), 7);
  EXPECT_EQ(counts(), (Counts{7, 0, 7}));
  EXPECT_TRUE(rep.boxes.empty());

  std::vector<ResultsRecord> rows;
  ASSERT_TRUE(db.ReadResults(ResultsQuery::SerialNewestFirst(10), rows, nullptr));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].verifier, "О'Нил Шамиль");
  EXPECT_EQ(rows[1].verifier, "Иванов И.И.");  // the local row, not the skipped one
  // Imported records read back as they were written (new Index values).
  ResultsStore src;
  ASSERT_TRUE(src.File().Open(other.string(), false, nullptr));
  std::vector<ResultsRecord> original;
  ASSERT_TRUE(src.ReadResults(ResultsQuery::LatestOfSerialByIndex(11), original, nullptr));
  ASSERT_TRUE(db.ReadResults(ResultsQuery::LatestOfSerialByIndex(11), rows, nullptr));
  ASSERT_EQ(rows.size(), 1u);
  original[0].index = rows[0].index;
  EXPECT_TRUE(rows[0] == original[0]);
}

TEST_F(ImportTest, WithoutNullKeysTheSecondImportAddsNothing) {
  auto local = NewFile("local");
  auto other = NewFile("other");
  {
    ResultsStore db;
    ASSERT_TRUE(db.File().Open(other.string(), false, nullptr));
    for (int i = 0; i < 3; ++i) {
      ResultsRecord r = MakeRecord(100 + i, i == 1, i);
      ASSERT_TRUE(db.WriteResult(r, nullptr, false));
    }
  }
  ResultsStore db;
  ResultsMerge merge(db.File());
  ASSERT_TRUE(db.File().Open(local.string(), false, &rep));
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(merge.MergeResults(other.string(), &rep));
    EXPECT_EQ(Count(local), 3);
  }
  ASSERT_TRUE(merge.MergeResults(local.string(), &rep));
  EXPECT_EQ(Count(local), 3);
}

TEST_F(ImportTest, LegacyFilesImportEveryValue) {
  if (!LegacyMdbReader::Available()) GTEST_SKIP() << "built without mdbtools";
  struct Case {
    const char* mdb;
    const char* expected;
  };
  const Case cases[] = {
      {"legacy.mdb", "legacy.expected.tsv"},
      {"legacy-nocompress.mdb", "legacy-nocompress.expected.tsv"},
      {"legacy-empty.mdb", "legacy-empty.expected.tsv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mdb);
    auto local = NewFile(c.mdb);
    auto want = ParseTsv(test::ReadFileBytes(kFixtures + c.expected));
    while (!want.empty() && want.back().size() <= 1) want.pop_back();
    ASSERT_FALSE(want.empty());
    ResultsStore db;
    ResultsMerge merge(db.File());
    merge.SetLegacyReaderProgram(test::LegacyReader());
    ASSERT_TRUE(db.File().Open(local.string(), false, &rep));
    int64_t lastDone = -1, total = -1;
    ASSERT_TRUE(merge.MergeResults(kFixtures + c.mdb, &rep, [&](int64_t d, int64_t t) {
      lastDone = d;
      total = t;
    }));
    EXPECT_TRUE(rep.boxes.empty()) << rep.boxes[0].text;
    EXPECT_EQ(lastDone, static_cast<int64_t>(want.size() - 1));
    EXPECT_EQ(total, lastDone);
    ExpectTable(local, want);
    const int64_t rows = static_cast<int64_t>(want.size() - 1);
    EXPECT_EQ(merge.LastMergeCounts().read, rows);
    EXPECT_EQ(merge.LastMergeCounts().added, rows);
    EXPECT_EQ(merge.LastMergeCounts().present, 0);
    // A second import of the same file adds nothing, and says so.
    ASSERT_TRUE(merge.MergeResults(kFixtures + c.mdb, &rep));
    EXPECT_EQ(Count(local), rows);
    EXPECT_EQ(merge.LastMergeCounts().read, rows);
    EXPECT_EQ(merge.LastMergeCounts().added, 0);
    EXPECT_EQ(merge.LastMergeCounts().present, rows);
  }
}

#ifdef ZR3_HAVE_MDB

// The 5,000-row file of the Windows stations, unpacked into `dir`.
std::filesystem::path Legacy5000(const TempDir& dir) {
  // The file is unpacked at most once per folder. An empty path is the failure signal, and callers
  // must check it before use.
  const auto out = dir / "legacy-5000.mdb";
  if (!std::filesystem::exists(out) && !Unpack("xz", kFixtures + "legacy-5000.mdb.xz", out))
    return {};
  return out;
}

// A row as the expected TSV writes it: NULL and '' as \N, singles as the
// shortest decimal of their float.
std::string CanonicalLine(const SqliteStatement& st) {
  // The line is compared by digest, so it has to match the expected text byte for byte; one digit
  // more in a float would change the whole hash.
  std::string line;
  for (int i = 0; i < st.ColumnCount(); ++i) {
    if (i > 0) line += '\t';
    const DbValue v = st.Value(i);
    if (std::holds_alternative<DbNull>(v)) {
      line += "\\N";
    } else if (auto* n = std::get_if<int64_t>(&v)) {
      line += std::to_string(*n);
    } else if (auto* d = std::get_if<double>(&v)) {
      // The fewest %g digits that give the same float back (70 is "7e+01").
      const float f = static_cast<float>(*d);
      char buf[64];
      // For 24.2f one digit gives "2e+01" and two give "24", which are other floats; three give
      // "24.2", which reads back equal and ends the loop. Nine significant digits are enough for
      // any finite float.
      for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(f));
        if (std::strtof(buf, nullptr) == f) break;
      }
      line += buf;
    } else {
      const std::string& text = std::get<std::string>(v);
      line += text.empty() ? "\\N" : text;
    }
  }
  return line;
}

std::string Sha256(const std::string& text) {
  gchar* hex =
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()),
                                  text.size());
  std::string out(hex);
  g_free(hex);
  return out;
}

// Expected digests: line number -> digest of that canonical line.
std::map<int, std::string> ExpectedDigests() {
  std::map<int, std::string> out;
  const std::string text = test::ReadFileBytes(kFixtures + "legacy-5000.expected.sha256");
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Blank lines and lines that begin with # carry no digest. On the others the part before the
    // first space must be a number, since stoi throws otherwise.
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    out[std::stoi(line.substr(0, space))] = line.substr(space + 1);
  }
  return out;
}

TEST_F(ImportTest, FiveThousandLegacyRowsImportCellForCellAndOnlyOnce) {
  const auto mdb = Legacy5000(dir);
  ASSERT_FALSE(mdb.empty()) << "xz could not unpack the fixture";
  auto local = NewFile("local");
  ResultsStore db;
  ResultsMerge merge(db.File());
  merge.SetLegacyReaderProgram(test::LegacyReader());
  ASSERT_TRUE(db.File().Open(local.string(), false, &rep));
  int64_t lastDone = -1, total = -1;
  ASSERT_TRUE(merge.MergeResults(mdb.string(), &rep, [&](int64_t d, int64_t t) {
    lastDone = d;
    total = t;
  }));
  EXPECT_TRUE(rep.boxes.empty());
  EXPECT_EQ(lastDone, 5000);
  EXPECT_EQ(total, 5000);

  const std::map<int, std::string> want = ExpectedDigests();
  ASSERT_EQ(want.size(), 5001u);
  {
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(local.string(), false));
    // The columns in the order of the Windows file.
    SqliteStatement st = raw.Prepare(
        "SELECT \"Index\", Serial, Date, Poveritel, Mode, VersionInfo, A1, A2, C1, C2, DatePrint, "
        "Kalibr, KalibrDataLength, KalibrCrc, Ext_Temperature, Ext_Pressure, Ext_Humidity, "
        "Manufacturer, Stateregister, Engineer, Produced, Periodical FROM Results ORDER BY \"Index\"");
    ASSERT_TRUE(st.Valid());
    std::string header;
    for (int i = 0; i < st.ColumnCount(); ++i) header += (i ? "\t" : "") + st.ColumnName(i);
    EXPECT_EQ(Sha256(header), want.at(0));
    int row = 0, mismatches = 0;
    while (st.Step() == 100) {
      ++row;
      if (Sha256(CanonicalLine(st)) != want.at(row) && ++mismatches <= 10)
        ADD_FAILURE() << "row " << row << ": " << CanonicalLine(st).substr(0, 200);
    }
    EXPECT_EQ(row, 5000);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(Cell(raw, "SELECT count(*) FROM Results WHERE Serial IS NULL OR DatePrint IS NULL"),
              "31");
  }
  // The records read back through the accessor (compact and full forms).
  std::vector<ResultsRecord> rows;
  ASSERT_TRUE(db.ReadResults(ResultsQuery::All(), rows, &rep));
  EXPECT_EQ(rows.size(), 5000u);
  // Again, and the file into itself: nothing more, the 31 NULL keys included.
  ASSERT_TRUE(merge.MergeResults(mdb.string(), &rep));
  EXPECT_EQ(Count(local), 5000);
  ASSERT_TRUE(merge.MergeResults(local.string(), &rep));
  EXPECT_EQ(Count(local), 5000);
  EXPECT_TRUE(rep.boxes.empty());
}

// Jet data pages (type 1) that hold Results rows: their first row begins
// with the table's column count, 22 (long values live on data pages too).
std::vector<size_t> ResultsDataPages(const std::string& bytes) {
  std::vector<size_t> pages;
  // Reads a little-endian word, so the bytes 16 00 (hex) give 22. The casts to unsigned char come
  // first because a plain char may be signed, and a byte from 0x80 up would then spread ones over
  // the high bits.
  auto u16 = [&](size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  // Page 0 is passed over, and the bound drops an incomplete page at the end, so all reads below
  // stay inside the string.
  for (size_t pg = 1; (pg + 1) * 4096 <= bytes.size(); ++pg) {
    const size_t base = pg * 4096;
    // The word at offset 12 is the page's row count. With no rows there is no first row offset at
    // 14 to follow.
    if (bytes[base] != 0x01 || u16(base + 12) == 0) continue;
    // The low 13 bits are the offset of the row within the page and the bits above are flags:
    // 0x4FD0 gives 0x0FD0, byte 4048. The next line checks that two bytes fit there before reading
    // them.
    const unsigned start = u16(base + 14) & 0x1FFF;
    if (start + 2 <= 4096 && u16(base + start) == 22) pages.push_back(pg);
  }
  return pages;
}

TEST_F(ImportTest, DamagedLegacyFileIsRefusedWithNothingAppended) {
  const auto mdb = Legacy5000(dir);
  ASSERT_FALSE(mdb.empty()) << "xz could not unpack the fixture";
  const std::string good = test::ReadFileBytes(mdb);
  const std::vector<size_t> pages = ResultsDataPages(good);
  ASSERT_GT(pages.size(), 20u);
  struct Case {
    const char* name;
    std::function<std::string()> make;
    const char* why;  // the end of the refusal, after the file name
  };
  const Case cases[] = {
      {"cut in the middle", [&] { return good.substr(0, good.size() / 2); }, ": файл поврежден, "},
      {"cut short", [&] { return good.substr(0, 1200 * 1024); }, ": файл поврежден, "},
      {"row count bit of a data page",
       [&] {
         std::string b = good;
         // The lowest set bit of the page's row count: one row fewer at least.
         unsigned char& count =
             reinterpret_cast<unsigned char&>(b[pages[pages.size() / 2] * 4096 + 12]);
         count = static_cast<unsigned char>(count & (count - 1));
         return b;
       },
       ": файл поврежден, прочитано записей "},
      {"deleted-row bit of a row offset",
       [&] {
         std::string b = good;
         b[pages[7] * 4096 + 14 + 1] = static_cast<char>(b[pages[7] * 4096 + 14 + 1] | 0x40);
         return b;
       },
       ": файл поврежден, прочитано записей "},
      {"scattered bit flips",
       [&] {
         std::string b = good;
         std::mt19937 gen(7);
         for (int i = 0; i < 400; ++i) {
           const size_t at = pages[gen() % pages.size()] * 4096 + gen() % 4096;
           b[at] = static_cast<char>(b[at] ^ (1 << (gen() % 8)));
         }
         return b;
       },
       ": файл поврежден, "},
  };
  auto local = NewFile("local");
  {
    ResultsStore db;
    ASSERT_TRUE(db.File().Open(local.string(), false, nullptr));
    ResultsRecord r = MakeRecord(10, false, 1);
    ASSERT_TRUE(db.WriteResult(r, nullptr, false));
  }
  const std::string before = test::ReadFileBytes(local);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bad = dir / "bad.mdb";
    test::WriteFileBytes(bad, c.make());
    ResultsStore db;
    ResultsMerge merge(db.File());
    merge.SetLegacyReaderProgram(test::LegacyReader());
    ASSERT_TRUE(db.File().Open(local.string(), false, nullptr));
    rep.boxes.clear();
    EXPECT_FALSE(merge.MergeResults(bad.string(), &rep));
    ASSERT_EQ(rep.boxes.size(), 1u);
    const std::string prefix = "Невозможно импортировать данные из файла " +
                               std::filesystem::canonical(bad).string() + c.why;
    EXPECT_EQ(rep.boxes[0].text.rfind(prefix, 0), 0u) << rep.boxes[0].text;
    if (std::string(c.why).find("прочитано") != std::string::npos) {
      EXPECT_NE(rep.boxes[0].text.find(" из 5000!"), std::string::npos) << rep.boxes[0].text;
    }
    EXPECT_EQ(Count(local), 1);
    db.File().Close();
    EXPECT_EQ(test::ReadFileBytes(local), before);
  }
}

#endif  // ZR3_HAVE_MDB

TEST_F(ImportTest, OlderSourcesImportWithTheMissingColumnsDefaults) {
  auto local = NewFile("local");
  if (LegacyMdbReader::Available()) {
    ResultsStore db;
    ResultsMerge merge(db.File());
    merge.SetLegacyReaderProgram(test::LegacyReader());
    ASSERT_TRUE(db.File().Open(local.string(), false, &rep));
    ASSERT_TRUE(merge.MergeResults(kFixtures + "legacy-old17.mdb", &rep));
    auto want = ParseTsv(test::ReadFileBytes(kFixtures + "legacy-old17.expected.tsv"));
    while (!want.empty() && want.back().size() <= 1) want.pop_back();
    ExpectTable(local, want);
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(local.string(), false));
    EXPECT_EQ(Cell(raw,
                   "SELECT count(*) FROM Results WHERE Produced='1899-12-30 00:00:00' AND "
                   "Periodical=0 AND Manufacturer IS NULL"),
              "4");
  }
  // An SQLite file from before the print date: the run date is its key.
  auto old = dir / "old.sqlite";
  {
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(old.string(), true));
    ASSERT_TRUE(raw.ExecuteScript(
        "CREATE TABLE Results (\"Index\" INTEGER PRIMARY KEY, Serial INTEGER, Date TEXT, "
        "Poveritel TEXT, Mode INTEGER);"
        "INSERT INTO Results (Serial, Date, Poveritel, Mode) VALUES "
        "(501, '2014-02-03 04:05:06', 'Старый', 0), (502, '2014-02-04 04:05:06', 'Старый', 1);"));
  }
  ResultsStore db;
  ResultsMerge merge(db.File());
  ASSERT_TRUE(db.File().Open(local.string(), false, &rep));
  const int64_t before = Count(local);
  for (int round = 0; round < 2; ++round) ASSERT_TRUE(merge.MergeResults(old.string(), &rep));
  EXPECT_EQ(Count(local), before + 2);
  std::vector<ResultsRecord> rows;
  ASSERT_TRUE(db.ReadResults(ResultsQuery::LatestOfSerialByIndex(502), rows, nullptr));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].printDate, rows[0].date);
  EXPECT_EQ(rows[0].mode, 1);
  EXPECT_EQ(rows[0].extTemperature, 24.2f);
  EXPECT_TRUE(rep.boxes.empty());
  // The source itself is never upgraded.
  SqliteDb raw;
  ASSERT_TRUE(raw.Open(old.string(), false));
  EXPECT_EQ(Cell(raw, "SELECT count(*) FROM pragma_table_info('Results')"), "5");
}

TEST_F(ImportTest, UnusableSourcesAreRefusedWithAMessage) {
  auto local = NewFile("local");
  test::WriteFileBytes(dir / "notes.txt", "not a database at all, just some text here....");
  {
    SqliteDb raw;
    ASSERT_TRUE(raw.Open((dir / "empty.sqlite").string(), true));
    ASSERT_TRUE(raw.Execute("CREATE TABLE Other (x INTEGER)"));
  }
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {
      {"", "файл не найден"},
      {(dir / "missing.sqlite").string(), "файл не найден"},
      {dir.path().string(), "файл не найден"},
      {(dir / "notes.txt").string(), "файл не является базой данных результатов"},
      {(dir / "empty.sqlite").string(), "в файле нет таблицы Results"},
      {"file:" + (dir / "missing.sqlite").string() + "?mode=memory", "файл не найден"},
  };
  ResultsStore db;
  ResultsMerge merge(db.File());
  ASSERT_TRUE(db.File().Open(local.string(), false, nullptr));
  for (const Case& c : cases) {
    rep.boxes.clear();
    EXPECT_FALSE(merge.MergeResults(c.path, &rep)) << c.path;
    ASSERT_EQ(rep.boxes.size(), 1u) << c.path;
    EXPECT_EQ(rep.boxes[0].text,
              "Невозможно импортировать данные из файла " + c.path + ": " + c.why + "!");
  }
  EXPECT_EQ(Count(local), 0);
}

// Found by fuzzing the import with damaged legacy files: a source row whose
// hex cell does not decode used to be copied, and every later read of the
// whole results file then stopped at it.
TEST_F(ImportTest, SourceWithUndecodableHexCellIsRefusedAsAWhole) {
  const char* cells[] = {"VersionInfo", "A1", "C2", "Kalibr"};
  for (const char* cell : cells) {
    SCOPED_TRACE(cell);
    TempDir round;
    auto local = round / "PDB.sqlite";
    auto other = round / "other.sqlite";
    {
      ResultsStore db;
      ASSERT_TRUE(db.File().OpenAtStartup(round.path(), nullptr));
      ResultsRecord r = MakeRecord(10, false, 1);
      ASSERT_TRUE(db.WriteResult(r, nullptr, false));
    }
    std::string error;
    ASSERT_TRUE(ResultsFile::CreateFromTemplate(other, error)) << error;
    {
      ResultsStore db;
      ASSERT_TRUE(db.File().Open(other.string(), false, nullptr));
      ResultsRecord good = MakeRecord(20, true, 2);
      ASSERT_TRUE(db.WriteResult(good, nullptr, false));
      ResultsRecord bad = MakeRecord(21, false, 3);
      ASSERT_TRUE(db.WriteResult(bad, nullptr, false));
      SqliteDb raw;
      ASSERT_TRUE(raw.Open(other.string(), false));
      ASSERT_TRUE(raw.Execute(std::string("UPDATE Results SET \"") + cell +
                              "\" = '0G12' WHERE Serial = 21"));
    }
    RecordingReporter reporter;
    ResultsStore db;
    ResultsMerge merge(db.File());
    ASSERT_TRUE(db.File().Open(local.string(), false, nullptr));
    EXPECT_FALSE(merge.MergeResults(other.string(), &reporter));
    ASSERT_EQ(reporter.boxes.size(), 1u);
    EXPECT_NE(reporter.boxes[0].text.find("Неверный шестнадцатеричный текст в строке 2"),
              std::string::npos)
        << reporter.boxes[0].text;
    EXPECT_EQ(Count(local), 1);  // nothing appended, not even the sound row
    std::vector<ResultsRecord> rows;
    EXPECT_TRUE(db.ReadResults(ResultsQuery::All(), rows, nullptr));
    EXPECT_EQ(rows.size(), 1u);
  }
}

TEST(ImportDurationTest, FormatsHoursMinutesSeconds) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "00:00:00"},     {59, "00:00:59"},    {3725, "01:02:05"},
      {86399, "23:59:59"}, {90061, "01:01:01"},  // whole days drop out of the hours
  };
  for (auto [s, hms] : cases)
    EXPECT_EQ(ImportDurationText(s),
              std::string("Импорт завершен. Процесс занял ") + hms + " (чч:мм:сс)");
}

struct WindowRecorder : IUserInterface {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> events;
  bool done = false;
  void Add(std::string e) {
    std::lock_guard l(m);
    events.push_back(std::move(e));
  }
  int Ask(const Question& question) override {
    const std::string& text = question.text;
    const std::string& caption = question.caption;
    Add("box " + caption + ": " + text);
    std::lock_guard l(m);
    done = true;
    cv.notify_all();
    return mb::kIdOk;
  }
  void OnLog(const std::string&) override {}
  void OnProgress(const std::string&) override {}
  void OnStatus(const std::string& text) override { Add("status " + text); }
  void OnOperation(const std::string&) override {}
  void OnControlText(int id, const std::string& text) override {
    Add("text " + std::to_string(id) + " " + text);
  }
  void OnBusy(bool) override {}
  void OnDeviceInfo(const std::string&) override {}
  void OnTaskDone(uint32_t) override {}
};

TEST_F(ImportTest, WorkerRunsTheMergeAndReportsItsDuration) {
  auto local = NewFile("local");
  auto other = NewFile("other");
  {
    ResultsStore db;
    ASSERT_TRUE(db.File().Open(other.string(), false, nullptr));
    ResultsRecord r = MakeRecord(7, false, 7);
    ASSERT_TRUE(db.WriteResult(r, nullptr, false));
  }
  WindowRecorder window;
  ResultsImportWorker worker;
  ASSERT_TRUE(worker.Start(local.string(), other.string(), window, &rep));
  worker.Cancel();  // noted, but the merge runs on
  {
    std::unique_lock l(window.m);
    ASSERT_TRUE(window.cv.wait_for(l, std::chrono::seconds(30), [&] { return window.done; }));
  }
  worker.Join();
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_TRUE(worker.LastResult());
  EXPECT_EQ(Count(local), 1);
  const std::vector<std::string> want{
      "status Выполняется импорт данных...",
      "text 1044 Выполняется импорт данных...",
      "status Импорт завершен...",
      "box Информация: Импорт завершен. Процесс занял 00:00:00 (чч:мм:сс)",
  };
  EXPECT_EQ(window.events, want);
}

// The window is closed while the worker's closing message is still open:
// destroying the worker withdraws it (Cancel) instead of waiting for an
// answer that will never come.
TEST_F(ImportTest, DestroyedWorkerWithdrawsItsOpenMessage) {
  auto local = NewFile("local");
  auto other = NewFile("other");
  struct AwayWindow : WindowRecorder {
    int answer = 0;
    int Ask(const Question& q) override {
      // Set up before `done` is signalled, so that by the time the test goes on to destroy the
      // worker there is already a question to withdraw.
      PendingAnswer pending(q);
      {
        std::lock_guard l(m);
        done = true;
        cv.notify_all();
      }
      // Waits with the mutex released; the test thread has to take it again to return from its own
      // wait, and could otherwise never reach the worker's destructor.
      answer = pending.Wait();
      return answer;
    }
  } window;
  {
    ResultsImportWorker worker;
    ASSERT_TRUE(worker.Start(local.string(), other.string(), window, &rep));
    // Declared after the worker, so it unlocks before the worker is destroyed at the end of this
    // block.
    std::unique_lock l(window.m);
    ASSERT_TRUE(window.cv.wait_for(l, std::chrono::seconds(30), [&] { return window.done; }));
  }
  // The window outlives the worker, so its answer can still be read here. The starting value 0
  // would mean that the wait never came back.
  EXPECT_EQ(window.answer, mb::kIdCancel);
}

}  // namespace
}  // namespace zr3
