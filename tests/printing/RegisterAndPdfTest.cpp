#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>
#include <vector>

#include "app/Clock.h"
#include "app/Cp1251.h"
#include "app/ProfileStore.h"
#include "app/Settings.h"
#include "printing/Register.h"
#include "reports/PdfConversion.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

TEST(Register, ReplaceOrAppendBySerial) {
  test::TempDir dir;
  EXPECT_TRUE(UpdateRegister(dir.path(), "ЗР3-02М", "21005678", "01.03.2021").written);
  EXPECT_TRUE(UpdateRegister(dir.path(), "ЗР3-04", "21005679", "01.03.2021").written);
  EXPECT_TRUE(UpdateRegister(dir.path(), "ЗР3-02М", "21005678", "15.03.2021").written);
  EXPECT_EQ(test::ReadFileBytes(dir / "register.xls"),
            cp1251::FromUtf8(
                "ЗР3-02М\t21005678\t15.03.2021\t\r\nЗР3-04\t21005679\t01.03.2021\t\r\n"));
  // Rows written by hand with fewer fields are kept and can be replaced.
  test::WriteFileBytes(dir / "register.xls", "A\t1\r\nB\r\n\r\n");
  EXPECT_TRUE(UpdateRegister(dir.path(), "C", "1", "d").written);
  EXPECT_EQ(test::ReadFileBytes(dir / "register.xls"), "C\t1\td\t\r\nB\t\t\t\r\n");
  // A folder that does not exist: nothing written, the reason names the place.
  const RegisterUpdate missing = UpdateRegister(dir / "missing", "A", "1", "d");
  EXPECT_FALSE(missing.written);
  EXPECT_NE(missing.error.find((dir / "missing").string()), std::string::npos) << missing.error;
}

// Whatever the file held, its rows survive the update or the whole file is
// kept under another name.
TEST(Register, StartingFiles) {
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 4096; ++i) {
    x = x * 1103515245u + 12345u;
    noise += static_cast<char>(x >> 24);
  }
  struct Case {
    const char* name;
    std::string before;
    const char* serial;  // the row updated
    std::string after;   // empty: the file is moved aside
  };
  const Case cases[] = {
      {"empty", "", "2", "D\t2\td\t\r\n"},
      {"LF only", "A\t1\tx\t\nB\t3\ty\t\n", "2", "A\t1\tx\t\r\nB\t3\ty\t\r\nD\t2\td\t\r\n"},
      {"LF only, row replaced", "A\t1\tx\t\nB\t3\ty\t\n", "3", "A\t1\tx\t\r\nD\t3\td\t\r\n"},
      {"no line end at the end", "A\t1\tx\t", "2", "A\t1\tx\t\r\nD\t2\td\t\r\n"},
      {"fourth column", "A\t1\tx\tnote\r\n", "2", "A\t1\tx\tnote\t\r\nD\t2\td\t\r\n"},
      {"fourth column of a replaced row", "A\t1\tx\tnote\t5\t\r\n", "1", "D\t1\td\tnote\t5\t\r\n"},
      {"Windows-1251 bytes kept", "\xC0\xE1\x98\t1\tx\t\r\n", "2",
       "\xC0\xE1\x98\t1\tx\t\r\nD\t2\td\t\r\n"},
      {"zero byte", std::string("A\t1\tx\t\r\nB\0\t3\ty\t\r\n", 17), "2", ""},
      {"random bytes", noise, "2", ""},
  };
  VirtualClock clock(SystemTime::Make(2021, 3, 1, 9, 5, 7));
  ScopedClock scoped(clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::WriteFileBytes(dir / "register.xls", c.before);
    const RegisterUpdate u = UpdateRegister(dir.path(), "D", c.serial, "d");
    EXPECT_TRUE(u.written) << u.error;
    if (!c.after.empty()) {
      EXPECT_TRUE(u.movedAside.empty());
      EXPECT_EQ(test::ReadFileBytes(dir / "register.xls"), c.after);
      continue;
    }
    EXPECT_EQ(u.movedAside, dir / "register.xls.damaged-20210301-090507");
    EXPECT_EQ(test::ReadFileBytes(u.movedAside), c.before);
    EXPECT_EQ(test::ReadFileBytes(dir / "register.xls"),
              std::string("D\t") + c.serial + "\td\t\r\n");
    EXPECT_TRUE(ReadRegister(dir.path()).size() == 1);
    // A second damaged file in the same second does not replace the first.
    test::WriteFileBytes(dir / "register.xls", c.before);
    const RegisterUpdate again = UpdateRegister(dir.path(), "D", c.serial, "d");
    EXPECT_EQ(again.movedAside, dir / "register.xls.damaged-20210301-090507-2");
    EXPECT_EQ(test::ReadFileBytes(u.movedAside), c.before);
  }
}

// Processes that update one register at once each get their row in.
TEST(Register, ProcessesUpdatingAtOnceLoseNoRow) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "register.xls", "old\t100\tx\tnote\r\n");
  constexpr int kProcesses = 16;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int k = 0; k < 5; ++k)
        ok = UpdateRegister(dir.path(), "ЗР3-02М", std::to_string(1000 + i * 10 + k), "01.03.2021")
                 .written &&
             ok;
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> serials;
  for (const RegisterRow& r : ReadRegister(dir.path())) serials.insert(r.serial);
  EXPECT_EQ(serials.size(), static_cast<size_t>(kProcesses * 5 + 1));
  EXPECT_EQ(ReadRegister(dir.path()).front(), (RegisterRow{"old", "100", "x", {"note"}}));
}

TEST(Register, NotWritten) {
  test::TempDir dir;
  const std::string before = "A\t1\tx\t\r\nB\t2\ty\t\r\n";
  test::WriteFileBytes(dir / "register.xls", before);

  // A full disk (here the file size limit of the process): the earlier file
  // stays whole and no temporary file is left.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{before.size() + 4, before.size() + 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const RegisterUpdate u = UpdateRegister(dir.path(), "ЗР3-02М", "21005678", "01.03.2021");
    ::_exit(!u.written && !u.error.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(test::ReadFileBytes(dir / "register.xls"), before);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path()))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"register.xls", "register.xls.lock"}));

  // Another update holds the lock past the wait: nothing written, the lock named.
  {
    const int fd = ::open((dir / "register.xls.lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const RegisterUpdate busy = UpdateRegister(dir.path(), "C", "3", "z", 50);
    ::close(fd);
    EXPECT_FALSE(busy.written);
    EXPECT_NE(busy.error.find("register.xls.lock"), std::string::npos) << busy.error;
    EXPECT_EQ(test::ReadFileBytes(dir / "register.xls"), before);
  }

  // A folder in the register's place is left alone.
  test::TempDir other;
  fs::create_directory(other / "register.xls");
  const RegisterUpdate folder = UpdateRegister(other.path(), "C", "3", "z");
  EXPECT_FALSE(folder.written);
  EXPECT_TRUE(folder.movedAside.empty());
  EXPECT_TRUE(fs::is_directory(other / "register.xls"));
}

// A one-page PDF as small as a reader takes it.
std::string MinimalPdf() {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> at;
  auto object = [&](const std::string& body) {
    at.push_back(pdf.size());
    pdf += std::to_string(at.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
  const size_t xref = pdf.size();
  pdf += "xref\n0 4\n0000000000 65535 f \n";
  char line[32];
  for (size_t o : at) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

TEST(PdfConversion, CompletePdfCheck) {
  const std::string good = MinimalPdf();
  std::string noPages = good;
  noPages.replace(noPages.find("/Count 1"), 8, "/Count 0");
  std::string badOffset = good;
  badOffset.replace(badOffset.rfind("startxref\n") + 10, 1, "9");
  const struct {
    const char* name;
    std::string bytes;
    bool complete;
  } cases[] = {
      {"whole", good, true},
      {"trailing new lines", good + "\r\n\r\n", true},
      {"empty", "", false},
      {"text", "not a pdf\n", false},
      {"cut before its end", good.substr(0, good.size() - 8), false},
      {"cut in the middle", good.substr(0, good.size() / 2), false},
      {"no header", good.substr(1), false},
      {"no pages", noPages, false},
      {"cross-reference start elsewhere", badOffset, false},
  };
  for (const auto& c : cases) {
    int pages = -1;
    EXPECT_EQ(IsCompletePdf(c.bytes, &pages), c.complete) << c.name;
    EXPECT_EQ(pages, c.complete ? 1 : 0) << c.name;
  }
  // A pipe is refused without waiting for a writer.
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(IsCompletePdfFile(dir / "fifo"));
}

// Stand-in converters in both forms (two paths, or "--limit S" and pairs
// answered line by line). What they do with a file is what the file says.
const char* kStandIn =
    "#!/bin/sh\n"
    "[ \"$1\" = --limit ] && shift 2\n"
    "n=0\n"
    "while [ $# -ge 2 ]; do\n"
    "  n=$((n+1)); echo \"$1\" >> \"$(dirname \"$0\")/inputs\"\n"
    "  good=\"$(dirname \"$0\")/good.pdf\"\n"
    "  case \"$(cat \"$1\")\" in\n"
    "    good) cp \"$good\" \"$2\"; echo \"ok $n\";;\n"
    "    junk-exit-1) echo 'not a pdf' > \"$2\"; exit 1;;\n"
    "    junk-exit-0) echo 'not a pdf' > \"$2\"; echo \"ok $n\";;\n"
    "    good-exit-1) cp \"$good\" \"$2\"; exit 1;;\n"
    "    nothing) echo \"ok $n\";;\n"
    "    cut) head -c 100 \"$good\" > \"$2\"; echo \"ok $n\";;\n"
    "    refuse) echo \"error $n: refused\";;\n"
    "    hang) cp \"$good\" \"$2\"; sleep 30;;\n"
    "    child) cp \"$good\" \"$2\"; sleep 30 & echo $! > \"$(dirname \"$0\")/child\"; echo \"ok $n\";;\n"
    "    crash) kill -9 $$;;\n"
    "  esac\n"
    "  shift 2\n"
    "done\n"
    "exit 0\n";

class StandInConverter : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFileBytes(bin_ / "good.pdf", MinimalPdf());
    test::WriteFileBytes(bin_ / "conv.sh", kStandIn);
    ::chmod((bin_ / "conv.sh").c_str(), 0755);
    pdf_ = PdfConversion(bin_ / "conv.sh", bin_ / "conv.sh", temp_.path());
    pdf_.SetLimits(700, 700);
  }
  fs::path Source(const std::string& name, const std::string& what) {
    test::WriteFileBytes(work_ / name, what);
    return work_ / name;
  }
  // Nothing of a conversion stays in the temporary folder or beside the
  // destinations, and no child of a converter lives on.
  void ExpectNothingLeft() {
    EXPECT_TRUE(fs::is_empty(temp_.path()));
    for (const auto& e : fs::directory_iterator(work_.path()))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    if (fs::exists(bin_ / "child")) {
      const pid_t child = static_cast<pid_t>(std::stol(test::ReadFileBytes(bin_ / "child")));
      EXPECT_TRUE(::kill(child, 0) != 0 ||
                  test::ReadFileBytes("/proc/" + std::to_string(child) + "/stat").find(") Z") !=
                      std::string::npos);
    }
  }
  test::TempDir bin_, temp_, work_;
  PdfConversion pdf_;
};

TEST_F(StandInConverter, OnlyACompletePdfOfACleanRunCounts) {
  const struct {
    const char* what;
    bool ok;
  } cases[] = {
      {"good", true},         {"junk-exit-1", false}, {"junk-exit-0", false},
      {"good-exit-1", false}, {"nothing", false},     {"cut", false},
      {"hang", false},        {"child", false},       {"crash", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path destination = work_ / "out.pdf";
    test::WriteFileBytes(destination, "old");
    const PdfResult r = pdf_.ConvertToPdf(PdfSource::kHtml, Source("in.htm", c.what), destination);
    EXPECT_EQ(r.ok, c.ok) << r.message;
    EXPECT_EQ(r.message.empty(), c.ok) << r.message;
    // A failure leaves the destination as it was.
    EXPECT_EQ(test::ReadFileBytes(destination), c.ok ? MinimalPdf() : "old");
    ExpectNothingLeft();
  }
}

TEST_F(StandInConverter, SourcesThatAreNoRegularFileAreRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((work_ / "fifo.bmp").c_str(), 0600), 0);
  fs::create_directories(work_ / "folder.bmp");
  for (const char* name : {"fifo.bmp", "folder.bmp", "missing.bmp"}) {
    const PdfResult r = pdf_.ConvertToPdf(PdfSource::kBitmap, work_ / name, work_ / "out.pdf");
    EXPECT_FALSE(r.ok) << name;
    EXPECT_NE(r.message.find(name), std::string::npos) << r.message;
    EXPECT_FALSE(fs::exists(work_ / "out.pdf"));
  }
  ExpectNothingLeft();
}

TEST_F(StandInConverter, BatchGivesEachFileItsOwnResult) {
  ASSERT_EQ(::mkfifo((work_ / "fifo.htm").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::vector<std::string> files;  // what each source says ("" for the pipe)
    std::vector<bool> ok;
  } cases[] = {
      {"answers per file",
       {"good", "refuse", "junk-exit-0", "good", "cut", ""},
       {true, false, false, true, false, false}},
      // The process dies on the second file: what it finished stands, the
      // rest is converted one by one.
      {"converter crashes", {"good", "crash", "good"}, {true, false, true}},
      {"converter hangs", {"good", "hang", "good"}, {true, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PdfJob> jobs;
    for (size_t i = 0; i < c.files.size(); ++i) {
      const std::string out = "out" + std::to_string(i) + ".pdf";
      fs::remove(work_ / out);
      jobs.push_back({c.files[i].empty() ? work_ / "fifo.htm"
                                         : Source("in" + std::to_string(i) + ".htm", c.files[i]),
                      work_ / out});
    }
    const std::vector<PdfResult> results = pdf_.ConvertBatch(PdfSource::kHtml, jobs);
    ASSERT_EQ(results.size(), jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
      EXPECT_EQ(results[i].ok, c.ok[i]) << i << " " << results[i].message;
      EXPECT_EQ(fs::exists(jobs[i].destination), c.ok[i]) << i;
      if (c.ok[i]) EXPECT_TRUE(IsCompletePdfFile(jobs[i].destination));
    }
    if (std::string(c.name) == "answers per file")
      EXPECT_NE(results[1].message.find("refused"), std::string::npos) << results[1].message;
    ExpectNothingLeft();
  }
}

TEST(PdfConversion, TemporaryNamesAndMissingConverters) {
  test::TempDir temp, work;
  PdfConversion none({}, {}, temp.path());
  EXPECT_EQ(none.UniqueTempName("x", "pdf"), temp / "x.pdf");
  test::WriteFileBytes(temp / "x.pdf", "");
  test::WriteFileBytes(temp / "x(1).pdf", "");
  EXPECT_EQ(none.UniqueTempName("x", "pdf"), temp / "x(2).pdf");

  // Without converters nothing happens to the destination, and the
  // failure says which program is missing.
  test::WriteFileBytes(work / "in.htm", "<p>x</p>");
  test::WriteFileBytes(work / "out.pdf", "old");
  const PdfResult missing = none.ConvertToPdf(PdfSource::kHtml, work / "in.htm", work / "out.pdf");
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.message.find("HTMLtoPDFConverter"), std::string::npos) << missing.message;
  EXPECT_EQ(test::ReadFileBytes(work / "out.pdf"), "old");

  // A stand-in image converter: only kind 1 works, temporary files are removed,
  // and two conversions use different temporary names.
  const fs::path script = work / "conv.sh";
  test::WriteFileBytes(work / "good.pdf", MinimalPdf());
  test::WriteFileBytes(script,
                       "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/inputs\"\n"
                       "cp \"$(dirname \"$0\")/good.pdf\" \"$2\"\n");
  ::chmod(script.c_str(), 0755);
  PdfConversion image({}, script, temp.path());
  EXPECT_FALSE(image.ConvertToPdf(PdfSource::kHtml, work / "in.htm", work / "a.pdf"));
  EXPECT_TRUE(image.ConvertToPdf(PdfSource::kBitmap, work / "in.htm", work / "a.pdf"));
  EXPECT_TRUE(image.ConvertToPdf(PdfSource::kBitmap, work / "in.htm", work / "b.pdf"));
  EXPECT_EQ(test::ReadFileBytes(work / "a.pdf"), MinimalPdf());
  const std::string inputs = test::ReadFileBytes(work / "inputs");
  const size_t nl = inputs.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_NE(inputs.substr(0, nl), inputs.substr(nl + 1));
  EXPECT_NE(inputs.find(".bmp\n"), std::string::npos) << inputs;
  size_t left = 0;
  for (const auto& e : fs::directory_iterator(temp.path()))
    left += e.path().filename() != "x.pdf" && e.path().filename() != "x(1).pdf";
  EXPECT_EQ(left, 0u);
  // A source that does not exist: no destination.
  EXPECT_FALSE(image.ConvertToPdf(PdfSource::kBitmap, work / "missing.bmp", work / "c.pdf"));
  EXPECT_FALSE(fs::exists(work / "c.pdf"));
}

TEST(PdfConversion, LimitsComeFromTheSettings) {
  test::TempDir home;
  const fs::path saved = AppProfile().Path();
  AppProfile().SetPath(home / "settings.ini");
  const struct {
    const char* html;
    const char* image;
    uint32_t htmlMs, imageMs;
  } cases[] = {
      {nullptr, nullptr, kHtmlToPdfLimitMs, kImageToPdfLimitMs},
      {"300", "5", 300000, 5000},
      {"0", "-7", kHtmlToPdfLimitMs, kImageToPdfLimitMs},  // no limit is no choice
  };
  for (const auto& c : cases) {
    test::WriteFileBytes(home / "settings.ini", "");
    if (c.html) {
      ASSERT_TRUE(WriteSetting(settings::kHtmlToPdfLimit, std::stoi(c.html)));
      ASSERT_TRUE(WriteSetting(settings::kImageToPdfLimit, std::stoi(c.image)));
    }
    const PdfConversion pdf = PdfConversion::FindConverters(home.path());
    EXPECT_EQ(pdf.LimitMs(PdfSource::kHtml), c.htmlMs) << (c.html ? c.html : "-");
    EXPECT_EQ(pdf.LimitMs(PdfSource::kBitmap), c.imageMs) << (c.image ? c.image : "-");
  }
  AppProfile().SetPath(saved);
}

TEST(PdfConversion, FindsConvertersInTheProgramFolderFirst) {
  test::TempDir home;
  fs::create_directories(home / "Service/PDF");
  const fs::path own = home / "Service/PDF/IMAGEtoPDFConverter";
  test::WriteFileBytes(own, "#!/bin/sh\n");
  ::chmod(own.c_str(), 0755);
  const PdfConversion found = PdfConversion::FindConverters(home.path());
  EXPECT_EQ(found.ImageConverter(), own);
  EXPECT_TRUE(found.HtmlConverter().empty());  // the test program's folder holds none either
  // A file that is not executable does not count.
  ::chmod(own.c_str(), 0644);
  EXPECT_TRUE(PdfConversion::FindConverters(home.path()).ImageConverter().empty());
}

}  // namespace
}  // namespace zr3
