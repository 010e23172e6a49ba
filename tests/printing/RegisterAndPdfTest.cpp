#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <set>

#include "app/Clock.h"
#include "app/Cp1251.h"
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
            cp1251::FromUtf8("ЗР3-02М\t21005678\t15.03.2021\t\r\nЗР3-04\t21005679\t01.03.2021\t\r\n"));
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
      {"Windows-1251 bytes kept", "\xC0\xE1\x98\t1\tx\t\r\n", "2", "\xC0\xE1\x98\t1\tx\t\r\nD\t2\td\t\r\n"},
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
    EXPECT_EQ(test::ReadFileBytes(dir / "register.xls"), std::string("D\t") + c.serial + "\td\t\r\n");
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
        ok = UpdateRegister(dir.path(), "ЗР3-02М", std::to_string(1000 + i * 10 + k), "01.03.2021").written && ok;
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
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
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

TEST(PdfConversion, TemporaryNamesAndMissingConverters) {
  test::TempDir temp, work;
  PdfConversion none({}, {}, temp.path());
  EXPECT_EQ(none.UniqueTempName("x", "pdf"), temp / "x.pdf");
  test::WriteFileBytes(temp / "x.pdf", "");
  test::WriteFileBytes(temp / "x(1).pdf", "");
  EXPECT_EQ(none.UniqueTempName("x", "pdf"), temp / "x(2).pdf");

  // Without converters nothing happens to the destination.
  test::WriteFileBytes(work / "in.htm", "<p>x</p>");
  test::WriteFileBytes(work / "out.pdf", "old");
  EXPECT_FALSE(none.ConvertToPdf(PdfSource::kHtml, work / "in.htm", work / "out.pdf"));
  EXPECT_EQ(test::ReadFileBytes(work / "out.pdf"), "old");

  // A stand-in image converter: only kind 1 works, temporary files are removed,
  // and two conversions use different temporary names.
  const fs::path script = work / "conv.sh";
  test::WriteFileBytes(script, "#!/bin/sh\necho \"$1\" > \"$2\"\n");
  ::chmod(script.c_str(), 0755);
  PdfConversion image({}, script, temp.path());
  EXPECT_FALSE(image.ConvertToPdf(PdfSource::kHtml, work / "in.htm", work / "a.pdf"));
  EXPECT_TRUE(image.ConvertToPdf(PdfSource::kBitmap, work / "in.htm", work / "a.pdf"));
  EXPECT_TRUE(image.ConvertToPdf(PdfSource::kBitmap, work / "in.htm", work / "b.pdf"));
  EXPECT_NE(test::ReadFileBytes(work / "a.pdf"), test::ReadFileBytes(work / "b.pdf"));
  EXPECT_NE(test::ReadFileBytes(work / "a.pdf").find(".bmp"), std::string::npos);
  size_t left = 0;
  for (const auto& e : fs::directory_iterator(temp.path())) left += e.path().filename() != "x.pdf" && e.path().filename() != "x(1).pdf";
  EXPECT_EQ(left, 0u);
  // A source that does not exist: no destination.
  EXPECT_FALSE(image.ConvertToPdf(PdfSource::kBitmap, work / "missing.bmp", work / "c.pdf"));
  EXPECT_FALSE(fs::exists(work / "c.pdf"));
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
