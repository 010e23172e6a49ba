#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "support/TestSupport.h"

using namespace zr3;
using zr3::test::ReadFileBytes;
using zr3::test::TempDir;
using zr3::test::WriteFileBytes;

namespace {

// Records message boxes instead of showing them. The handler holds `this`, so the object must stay
// where it was made, and the destructor clears the handler without restoring an earlier one:
// captures follow each other in separate blocks and are not nested.
struct MessageCapture {
  std::vector<std::string> texts, captions;
  std::vector<unsigned> styles;
  MessageCapture() {
    SetAppMessageBoxHandler([this](const std::string& t, const std::string& c, unsigned s) {
      texts.push_back(t);
      captions.push_back(c);
      styles.push_back(s);
      return 1;
    });
  }
  ~MessageCapture() { SetAppMessageBoxHandler(nullptr); }
};

}  // namespace

TEST(TextFiles, Windows1251OnDiskUtf8Inside) {
  TempDir dir;
  const auto path = dir / "Report.htm";
  ASSERT_EQ(gWriteTxtFile(path, "ГОДЕН\r\n"), 1);
  EXPECT_EQ(ReadFileBytes(path), "\xC3\xCE\xC4\xC5\xCD\r\n");
  ASSERT_EQ(gWriteTxtFile(path, "ok"), 1);  // an existing file is truncated
  EXPECT_EQ(ReadFileBytes(path), "ok");

  // The explicit length is needed because the text holds a zero byte: 8 bytes of text, the zero
  // and 4 of "tail" make 13. Without it the string would end at the zero and the case would test
  // nothing.
  WriteFileBytes(path, std::string("\xCD\xC5 \xC3\xCE\xC4\xC5\xCD\0tail", 13));
  std::string text, error;
  ASSERT_EQ(gReadTxtFile(path, text, error), 1);
  EXPECT_EQ(text, "НЕ ГОДЕН");  // ends at the first zero byte

  WriteFileBytes(path, "");
  // An empty file must clear what the caller's string held before.
  text = "stale";
  ASSERT_EQ(gReadTxtFile(path, text, error), 1);
  EXPECT_EQ(text, "");
}

TEST(TextFiles, FailuresCarryTheSystemTextAndThePath) {
  TempDir dir;
  // The parent folder is missing too, so reading and writing both fail with ENOENT.
  const auto missing = dir / "no-such-folder" / "x.txt";
  std::string text, error;
  {
    MessageCapture boxes;
    EXPECT_EQ(gReadTxtFile(missing, text, error), 0);
    EXPECT_TRUE(boxes.texts.empty()) << "reading never shows anything";
    EXPECT_EQ(error, SystemErrorText(ENOENT) + " (gReadTxtFile (1) - " + missing.string() + ")");

    EXPECT_EQ(gWriteTxtFile(missing, "x"), 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0],
              SystemErrorText(ENOENT) + " (gWriteTxtFile (1) - " + missing.string() + ")");
    EXPECT_EQ(boxes.captions[0], "Информация");
    EXPECT_EQ(boxes.styles[0], 0x40u);
  }
  {
    MessageCapture boxes;
    EXPECT_EQ(gReadTxtFile(dir.path(), text, error), 0);  // a folder is no text file
    EXPECT_NE(error.find("gReadTxtFile (2)"), std::string::npos);
    // A FIFO put where a file belongs must not block start-up.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Nobody opens this FIFO for writing, so an ordinary blocking open would hang the test here
    // instead of failing it.
    EXPECT_EQ(gReadTxtFile(dir / "fifo", text, error), 0);
    // On Linux every write to /dev/full fails with "no space left"; the check is skipped where the
    // device is not available.
    if (access("/dev/full", W_OK) == 0) {
      EXPECT_EQ(gWriteTxtFile("/dev/full", "data"), 0);  // full disk is no success
      // One box in total also proves that the two failed reads above showed none.
      ASSERT_EQ(boxes.texts.size(), 1u);
      EXPECT_NE(boxes.texts[0].find("gWriteTxtFile (2) - /dev/full"), std::string::npos);
    }
  }
}

// A disk that fills up in the middle of a write: the process may write no
// more than `limit` bytes into any file, as on a full disk.
class DiskFullAfter {
 public:
  // The limit holds for the whole process, so an object of this class should live only around the
  // write under test. SIGXFSZ is ignored before the limit is set, because its default action would
  // end the process.
  explicit DiskFullAfter(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the test
    // Only the soft limit is lowered. The hard limit stays as it was, which is what allows the
    // destructor to raise the soft one again without privileges.
    rlimit r = old_;
    r.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~DiskFullAfter() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

TEST(TextFiles, FullDiskLeavesTheOldFileWhole) {
  TempDir dir;
  const auto path = dir / "Report.htm";
  const std::string old = "<HTML>старый протокол</HTML>";
  ASSERT_EQ(gWriteTxtFile(path, old), 1);
  // 0640 differs from the 0644 a new file gets under the common umask 022, so finding it again at
  // the end shows that the bits were carried over.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // Plain ASCII, hence the same bytes on disk as in memory. With 10000 bytes against a limit of
  // 4096 the write breaks off in the middle and reports EFBIG.
  const std::string page(10000, 'x');
  {
    MessageCapture boxes;
    DiskFullAfter full(4096);
    EXPECT_EQ(gWriteTxtFile(path, page), 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0],
              SystemErrorText(EFBIG) + " (gWriteTxtFile (2) - " + path.string() + ")");
  }
  // Read after the block has ended and the limit is lifted. The old text is converted first, since
  // the file holds Windows-1251.
  EXPECT_EQ(ReadFileBytes(path), cp1251::FromUtf8(old));
  // Nothing else is left in the folder.
  int entries = 0;
  // Counts the entries to show that the failed write left no temporary file beside the report.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  // A write that succeeds replaces the file and keeps its permission bits.
  ASSERT_EQ(gWriteTxtFile(path, page), 1);
  EXPECT_EQ(ReadFileBytes(path), page);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(TextFiles, AtomicWriteFollowsALinkAndWritesIntoDevices) {
  TempDir dir;
  const auto real = dir / "real.ini";
  const auto link = dir / "settings.ini";
  WriteFileBytes(real, "old");
  std::filesystem::create_symlink(real, link);
  EXPECT_EQ(WriteFileAtomically(link, "new"), 0);
  // Renaming a new file onto the link's own path would have replaced the link and left real.ini
  // with its old content.
  EXPECT_TRUE(std::filesystem::is_symlink(link));  // the link stays a link
  EXPECT_EQ(ReadFileBytes(real), "new");
  // A device named as the target is written into, never replaced.
  if (access("/dev/null", W_OK) == 0) {
    EXPECT_EQ(WriteFileAtomically("/dev/null", "data"), 0);
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  EXPECT_EQ(WriteFileAtomically(dir.path(), "x"), EISDIR);
}

TEST(Paths, EnsureExtension) {
  struct Case {
    const char* path;
    const char* ext;
    const char* result;
  };
  const Case cases[] = {
      {"report", ".htm", "report"},  // no separator: unchanged
      {"/tmp/report", ".htm", "/tmp/report.htm"},
      {"/tmp/report.htm", ".htm", "/tmp/report.htm"},
      {"/tmp/a.htm.htm", ".htm", "/tmp/a.htm"},
      {"/tmp.htm/report", ".htm", "/tmp.htm/report.htm"},  // only the file name changes
      {"/tmp/report.txt", ".htm", "/tmp/report.txt.htm"},
      {"/tmp/", ".htm", "/tmp/.htm"},
      {"/tmp/a..htmhtm", ".htm", "/tmp/a.htm.htm"},  // one pass of removal
  };
  for (const Case& c : cases) EXPECT_EQ(EnsureExtension(c.path, c.ext), c.result) << c.path;
}

TEST(Paths, CreateDirectoryPathAndExistence) {
  TempDir dir;
  const auto deep = dir / "PDF" / "REPORTS" / "2026_12";
  // A marker text: success must leave the caller's error string alone.
  std::string error = "unchanged";
  ASSERT_EQ(CreateDirectoryPath(deep, &error), 1);
  EXPECT_EQ(error, "unchanged");
  EXPECT_TRUE(DirectoryExists(deep));
  EXPECT_FALSE(FileExists(deep));
  EXPECT_EQ(CreateDirectoryPath(deep), 1);  // already there

  WriteFileBytes(dir / "PDF" / "file", "x");
  EXPECT_TRUE(FileExists(dir / "PDF" / "file"));
  EXPECT_FALSE(DirectoryExists(dir / "PDF" / "file"));
  // "file" is a regular file in the middle of the path, so no folder can be made below it and the
  // error is EEXIST.
  EXPECT_EQ(CreateDirectoryPath(dir / "PDF" / "file" / "sub", &error), 0);
  EXPECT_EQ(error, SystemErrorText(EEXIST));
  EXPECT_FALSE(FileExists(dir / "none"));
  EXPECT_FALSE(DirectoryExists(""));

  // The last part of the path may be a pattern, and only files count as found.
  EXPECT_TRUE(FileFound(dir / "PDF" / "fi*"));
  EXPECT_TRUE(FileFound(dir / "PDF" / "file"));
  EXPECT_FALSE(FileFound(dir / "PDF" / "REP*"));  // only a folder matches
  EXPECT_FALSE(FileFound(dir / "PDF" / "x*"));
}

TEST(Digits, KeepDigitsAndNumber) {
  struct Case {
    const char* in;
    const char* kept;
    int removed;
    uint64_t number;
  };
  // The removed count is in characters, not bytes: "№", three blanks, CR and LF make 6, though "№"
  // takes three bytes in UTF-8. The number drops leading zeros, and one too large for 64 bits
  // stops at UINT64_MAX instead of wrapping round.
  const Case cases[] = {
      {"12-345678", "12345678", 1, 12345678},
      {"", "", 0, 0},
      {"№ 01 234 567\r\n", "01234567", 6, 1234567},
      {"abc", "", 3, 0},
      {"99999999999999999999999", "99999999999999999999999", 0, UINT64_MAX},
  };
  for (const Case& c : cases) {
    // KeepDigits changes its argument in place, so it works on a copy and DigitsToNumber below
    // still gets the unfiltered text.
    std::string s = c.in;
    EXPECT_EQ(KeepDigits(s), c.removed) << c.in;
    EXPECT_EQ(s, c.kept);
    EXPECT_EQ(DigitsToNumber(c.in), c.number) << c.in;
  }
}

namespace zr3 {
namespace {

// The operator reads errno texts in Russian whatever language the C library
// speaks: the common ones by name, every other one without a word of English.
TEST(SystemErrors, TextsAreRussian) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {EIO, "Ошибка ввода-вывода"},
      {EACCES, "Доступ запрещён"},
      {ENOENT, "Нет такого файла или каталога"},
      {EBUSY, "Устройство или ресурс занято"},
      {ENOSPC, "Нет места на устройстве"},
      {ECONNREFUSED, "В соединении отказано"},
      {4000, "системная ошибка 4000"},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemErrorText(c.code), c.text) << c.code;
  for (int code = 1; code < 134; ++code) {
    const std::string t = SystemErrorText(code);
    EXPECT_FALSE(t.empty()) << code;
    EXPECT_EQ(t.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
              std::string::npos)
        << code << ": " << t;
  }
}

}  // namespace
}  // namespace zr3
