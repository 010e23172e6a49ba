// The mapped-file link: participants in separate processes (fork) and in
// one process, on a real POSIX shared memory area.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "LinkOwnerFixture.h"
#include "LinkTestSupport.h"
#include "app/FileHelpers.h"
#include "links/CTransmitChanel.h"
#include "links/MapFileLink.h"

namespace zr3 {
namespace {

using test::Bytes;

// A map number of this test process alone.
int MapNumber(int k) { return static_cast<int>(getpid()) * 16 + k; }

struct Participant {
  explicit Participant(int number) { settings.m_MapFileNumber = number; }
  bool Connect() { return link.Connect(nullptr); }
  int Read(Bytes* out, uint32_t ms, uint16_t room = mapfile::kDataSize) {
    uint8_t buf[mapfile::kDataSize] = {};
    uint16_t len = 0;
    const int r = link.ReadSome(buf, room, &len, ms);
    out->assign(buf, buf + len);
    return r;
  }
  bool Write(const Bytes& b) { return link.Write(b.data(), static_cast<uint16_t>(b.size())); }
  test::RecordingLinkOwner owner;
  LinkSettings settings;
  MapFileLink link{settings, owner};
};

Bytes Block(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// Runs `child` in a forked process; its return value is the exit code.
// The child never returns into the test.
template <typename F>
pid_t Fork(F child) {
  const pid_t pid = fork();
  if (pid == 0) _exit(child());
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

char WaitByte(int fd) {
  char c = 0;
  return read(fd, &c, 1) == 1 ? c : 0;
}

TEST(MapFileLink, TwoProcessesExchangeBlocksBothWays) {
  const int number = MapNumber(0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const Bytes request = Block(300, 1), answer = Block(2058, 9);
  const pid_t child = Fork([&] {
    Participant p(number);
    if (!p.Connect()) return 10;
    if (write(ready[1], "r", 1) != 1) return 11;
    Bytes got;
    if (p.Read(&got, 10000) != rd::kFrame) return 12;
    if (got != request) return 13;
    if (!p.Write(answer)) return 14;
    // Its own block never comes back to it.
    if (p.Read(&got, 300) != rd::kTimeout) return 15;
    p.link.Disconnect();
    return 0;
  });
  ASSERT_GT(child, 0);
  Participant p(number);
  ASSERT_TRUE(p.Connect()) << p.owner.LastMessage();
  ASSERT_EQ(WaitByte(ready[0]), 'r');
  ASSERT_TRUE(p.Write(request));
  Bytes got;
  EXPECT_EQ(p.Read(&got, 10000), rd::kFrame);
  EXPECT_EQ(got, answer);
  EXPECT_EQ(ExitCode(child), 0);
  EXPECT_EQ(p.Read(&got, 100), rd::kTimeout);
  // One monitor block each way.
  ASSERT_EQ(p.owner.transmitted.size(), 1u);
  EXPECT_EQ(p.owner.transmitted[0], request);
  ASSERT_EQ(p.owner.received.size(), 1u);
  close(ready[0]);
  close(ready[1]);
  p.link.Disconnect();
  // The last one to leave takes the name with it.
  const int fd = shm_open(MapFileArea::Name(number).c_str(), O_RDONLY, 0);
  EXPECT_LT(fd, 0);
  if (fd >= 0) close(fd);
}

TEST(MapFileLink, WriterNeverRaisesItsOwnFlag) {
  const int number = MapNumber(1);
  Participant a(number), b(number), c(number);
  ASSERT_TRUE(a.Connect());
  ASSERT_TRUE(b.Connect());
  ASSERT_TRUE(c.Connect());
  ASSERT_TRUE(a.Write(Block(10, 3)));
  EXPECT_FALSE(a.link.Area().OwnFlagRaised());
  Bytes got;
  EXPECT_EQ(a.Read(&got, 50), rd::kTimeout);
  EXPECT_EQ(b.Read(&got, 1000), rd::kFrame);
  EXPECT_EQ(got, Block(10, 3));
  EXPECT_EQ(c.Read(&got, 1000), rd::kFrame);
  EXPECT_EQ(got, Block(10, 3));
  // Each took it once.
  EXPECT_EQ(b.Read(&got, 50), rd::kTimeout);
  // A later block replaces the earlier one wholesale; c, told of b's block,
  // finds its own there now and is not given it.
  ASSERT_TRUE(b.Write(Block(4, 5)));
  ASSERT_TRUE(c.Write(Block(6, 8)));
  EXPECT_EQ(a.Read(&got, 1000), rd::kFrame);
  EXPECT_EQ(got, Block(6, 8));
  EXPECT_EQ(b.Read(&got, 1000), rd::kFrame);
  EXPECT_EQ(got, Block(6, 8));
  EXPECT_EQ(c.Read(&got, 50), rd::kTimeout);
}

TEST(MapFileLink, AreaKeepsTheKnownLayout) {
  const int number = MapNumber(2);
  Participant a(number), b(number);
  ASSERT_TRUE(a.Connect());
  ASSERT_TRUE(b.Connect());
  ASSERT_TRUE(a.Write(Bytes{0xAB, 0xCD, 0xEF}));
  const int fd = shm_open(MapFileArea::Name(number).c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  void* p = mmap(nullptr, mapfile::kLayoutSize, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(p, MAP_FAILED);
  const auto* m = static_cast<const uint8_t*>(p);
  EXPECT_EQ(Bytes(m, m + 3), (Bytes{0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(m[2058], 3);
  EXPECT_EQ(m[2059], 0);
  auto entry = [&](int slot) { return m + 2060 + 6 * slot; };
  uint32_t ha, hb;
  std::memcpy(&ha, entry(a.link.Area().OwnSlot()), 4);
  std::memcpy(&hb, entry(b.link.Area().OwnSlot()), 4);
  EXPECT_EQ(ha, a.link.Area().OwnHandle());
  EXPECT_EQ(hb, b.link.Area().OwnHandle());
  EXPECT_NE(ha, 0u);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(entry(a.link.Area().OwnSlot())[5], 0);  // the writer's own flag
  EXPECT_EQ(entry(b.link.Area().OwnSlot())[5], 1);  // news for the other
  munmap(p, mapfile::kLayoutSize);
  close(fd);
}

TEST(MapFileLink, ParticipantKilledHoldingTheLockBlocksNobody) {
  const int number = MapNumber(3);
  Participant writer(number), reader(number);
  ASSERT_TRUE(writer.Connect());
  ASSERT_TRUE(reader.Connect());
  const int readerSlot = reader.link.Area().OwnSlot();
  int locked[2];
  ASSERT_EQ(pipe(locked), 0);
  // The child dies in the middle of putting a block in: lock taken, half the
  // bytes written, the reader's flag already raised.
  const pid_t child = Fork([&] {
    MapFileArea area;
    if (!area.Attach(number, nullptr)) return 10;
    if (!area.Lock(5000, nullptr)) return 11;
    area.SetWriting(true);
    std::memset(area.Layout(), 0xEE, 1000);
    area.Layout()[mapfile::kTableOffset + mapfile::kEntrySize * readerSlot + 5] = 1;
    if (write(locked[1], "l", 1) != 1) return 12;
    for (;;) pause();
  });
  ASSERT_GT(child, 0);
  ASSERT_EQ(WaitByte(locked[0]), 'l');
  kill(child, SIGKILL);
  EXPECT_EQ(ExitCode(child), 128 + SIGKILL);
  // The half-written block is not delivered...
  Bytes got;
  EXPECT_EQ(reader.Read(&got, 300), rd::kTimeout);
  EXPECT_TRUE(reader.link.Area().Recovered());
  // ...and the area goes on working for the living.
  ASSERT_TRUE(writer.Write(Block(50, 2))) << writer.owner.LastMessage();
  EXPECT_EQ(reader.Read(&got, 1000), rd::kFrame);
  EXPECT_EQ(got, Block(50, 2));
  // The dead one's entry is free for the next to attach.
  Participant late(number);
  ASSERT_TRUE(late.Connect());
  uint8_t* table = writer.link.Area().Layout() + mapfile::kTableOffset;
  int used = 0;
  for (size_t i = 0; i < mapfile::kParticipants; ++i) {
    uint32_t h;
    std::memcpy(&h, table + mapfile::kEntrySize * i, 4);
    used += h != 0;
  }
  EXPECT_EQ(used, 3);
  close(locked[0]);
  close(locked[1]);
}

TEST(MapFileLink, BlockSizeLimitsAndOverflow) {
  const int number = MapNumber(4);
  Participant a(number), b(number);
  ASSERT_TRUE(a.Connect());
  ASSERT_TRUE(b.Connect());
  EXPECT_TRUE(a.Write(Block(2058, 1)));
  EXPECT_FALSE(a.Write(Block(2059, 1)));
  EXPECT_EQ(a.owner.LastMessage(), "Переполнение буфера в CMapFile::WriteData!");
  EXPECT_EQ(a.owner.messages.back().code, LinkError::kMapFileWriteOverflow);
  Bytes got;
  EXPECT_EQ(b.Read(&got, 1000, 2057), rd::kFailure);
  EXPECT_EQ(b.owner.LastMessage(), "Переполнение буфера в CMapFile::ReadData!");
  // The block was taken (and shown) even though it did not fit.
  EXPECT_EQ(b.owner.received.size(), 1u);
  EXPECT_EQ(b.Read(&got, 50), rd::kTimeout);
  // Writing before Connect has no area to write to.
  Participant loose(MapNumber(5));
  EXPECT_FALSE(loose.Write(Block(5, 1)));
  EXPECT_EQ(loose.owner.LastMessage(), "Ошибка выполнения CMapFile::WriteData!");
  EXPECT_EQ(loose.Read(&got, 10), rd::kTimeout);
}

TEST(MapFileLink, AbortEndsTheWait) {
  Participant a(MapNumber(6));
  ASSERT_TRUE(a.Connect());
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    a.owner.abort = true;
  });
  Bytes got;
  EXPECT_EQ(a.Read(&got, 20000), rd::kAborted);
  stopper.join();
}

TEST(MapFileLink, TwoChannelsTalkThroughTheArea) {
  const int number = MapNumber(7);
  test::TestDevice host, device(true);
  for (auto* d : {&host, &device}) {
    auto& ch = d->m_TransmitChanel;
    ch.m_LinkKind = link::kMapFile;
    ch.m_MapFileNumber = number;
    ch.m_Protocol = framing::kRtu;
    ASSERT_TRUE(ch.Connect());
  }
  const Bytes request = test::WithModbusCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
  const Bytes answer = test::WithModbusCrc({0x01, 0x03, 0x02, 0x12, 0x34});
  ASSERT_TRUE(
      host.m_TransmitChanel.WriteData(request.data(), static_cast<uint16_t>(request.size())));
  device.m_TransmitChanel.m_Protocol = framing::kRaw;
  uint8_t dest[64];
  uint16_t len = 0;
  ASSERT_EQ(device.m_TransmitChanel.ReadData(dest, sizeof dest, &len, 1000), rd::kFrame);
  EXPECT_EQ(Bytes(dest, dest + len), request);
  ASSERT_TRUE(
      device.m_TransmitChanel.WriteData(answer.data(), static_cast<uint16_t>(answer.size())));
  ASSERT_EQ(host.m_TransmitChanel.ReadData(dest, sizeof dest, &len, 1000), rd::kFrame);
  EXPECT_EQ(Bytes(dest, dest + len), answer);
  const std::string in = "Прибор(0007) MAP" + std::to_string(number + 1) + " In  ->: ";
  bool shown = false;
  for (const auto& l : host.logs) shown = shown || l.rfind(in, 0) == 0;
  EXPECT_TRUE(shown);
  host.m_TransmitChanel.Disconnect();
  device.m_TransmitChanel.Disconnect();
}

// Another program (not a participant) cuts the area's file. Touching a
// mapped page past the end of a file kills the toucher, so every access
// looks at the size first and a cut area is refused with the link's messages.
TEST(MapFileLink, AreaCutByAnotherProcessIsRefusedNotTouched) {
  struct Case {
    off_t size;
    const char* what;
  };
  const Case cases[] = {
      {0, "emptied"},
      {1000, "cut inside the block"},
      {3650, "cut through the lock"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int number = MapNumber(8 + k++);
    Participant a(number), b(number);
    ASSERT_TRUE(a.Connect());
    ASSERT_TRUE(b.Connect());
    ASSERT_TRUE(a.Write(Block(20, 4)));
    const pid_t cutter = Fork([&] {
      const int fd = shm_open(MapFileArea::Name(number).c_str(), O_RDWR, 0);
      return fd >= 0 && ftruncate(fd, c.size) == 0 ? 0 : 1;
    });
    ASSERT_EQ(ExitCode(cutter), 0);
    EXPECT_FALSE(a.Write(Block(20, 5)));
    EXPECT_EQ(a.owner.LastMessage(), "Ошибка выполнения CMapFile::WriteData!");
    Bytes got;
    // b had news before the cut; it is not read out of a cut area.
    EXPECT_EQ(b.Read(&got, 1000), rd::kFailure);
    EXPECT_EQ(b.owner.LastMessage(), "Ошибка выполнения CMapFile::ReadData!");
    EXPECT_TRUE(b.owner.received.empty());
    EXPECT_TRUE(b.link.Area().Lost());
    // Leaving a cut area touches nothing; attaching again makes it whole and
    // initialises it afresh.
    a.link.Disconnect();
    b.link.Disconnect();
    ASSERT_TRUE(a.Connect()) << a.owner.LastMessage();
    ASSERT_TRUE(b.Connect()) << b.owner.LastMessage();
    ASSERT_TRUE(a.Write(Block(30, 6)));
    EXPECT_EQ(b.Read(&got, 1000), rd::kFrame);
    EXPECT_EQ(got, Block(30, 6));
  }
}

TEST(MapFileLink, WaitingReaderGivesUpWhenTheAreaIsCut) {
  const int number = MapNumber(11);
  Participant reader(number);
  ASSERT_TRUE(reader.Connect());
  const pid_t cutter = Fork([&] {
    usleep(100 * 1000);
    const int fd = shm_open(MapFileArea::Name(number).c_str(), O_RDWR, 0);
    return fd >= 0 && ftruncate(fd, 0) == 0 ? 0 : 1;
  });
  Bytes got;
  EXPECT_EQ(reader.Read(&got, 20000), rd::kFailure);
  EXPECT_EQ(reader.owner.LastMessage(), "Ошибка выполнения CMapFile::ReadData!");
  EXPECT_EQ(ExitCode(cutter), 0);
  reader.link.Disconnect();
  MapFileArea::Remove(number);
}

// A participant that joins after the cut makes the area afresh; those
// attached before find their entries gone and refuse it instead of writing
// into a table that no longer knows them.
TEST(MapFileLink, AreaMadeAfreshUnderAParticipantIsRefused) {
  const int number = MapNumber(12);
  Participant old(number);
  ASSERT_TRUE(old.Connect());
  const pid_t cutter = Fork([&] {
    const int fd = shm_open(MapFileArea::Name(number).c_str(), O_RDWR, 0);
    return fd >= 0 && ftruncate(fd, 0) == 0 ? 0 : 1;
  });
  ASSERT_EQ(ExitCode(cutter), 0);
  Participant late(number);
  ASSERT_TRUE(late.Connect()) << late.owner.LastMessage();
  EXPECT_FALSE(old.Write(Block(8, 1)));
  EXPECT_EQ(old.owner.LastMessage(), "Ошибка выполнения CMapFile::WriteData!");
  Bytes got;
  EXPECT_EQ(late.Read(&got, 50), rd::kTimeout);
}

// Another process holds the file lock that orders attaching and leaving
// (the way every participant takes it) and keeps it.
pid_t HoldFileLock(int number, int ready) {
  return Fork([number, ready] {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that stopped early
    const int fd = shm_open(MapFileArea::Name(number).c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return 10;
    if (write(ready, "l", 1) != 1) return 11;
    for (;;) pause();
  });
}

TEST(MapFileLink, FileLockHeldPastTheTimeoutFailsTheWaitInTime) {
  const int number = MapNumber(13);
  Participant before(number);
  before.settings.m_AnswerTimeout = 1;
  ASSERT_TRUE(before.Connect());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = HoldFileLock(number, ready[1]);
  ASSERT_EQ(WaitByte(ready[0]), 'l');

  Participant late(number);
  late.settings.m_AnswerTimeout = 1;
  EXPECT_FALSE(late.Connect());
  EXPECT_EQ(late.owner.LastMessage(), "Не удалось подключиться к отображаемому файлу MAP" +
                                          std::to_string(number + 1) + ": " +
                                          SystemErrorText(ETIMEDOUT) + "!");
  // With a long timeout, Stop ends the wait.
  Participant stopped(number);
  stopped.settings.m_AnswerTimeout = 100000;
  stopped.owner.abort = true;
  EXPECT_FALSE(stopped.Connect());
  // Leaving does not wait forever either: the own entry is freed under the
  // area's lock, and the name stays, since someone is attaching.
  const int slot = before.link.Area().OwnSlot();
  before.link.Disconnect();
  EXPECT_FALSE(before.link.Area().Attached());
  const int fd = shm_open(MapFileArea::Name(number).c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  uint32_t handle = 1;
  ASSERT_EQ(pread(fd, &handle, 4, mapfile::kTableOffset + mapfile::kEntrySize * slot), 4);
  EXPECT_EQ(handle, 0u);
  close(fd);

  kill(holder, SIGKILL);
  EXPECT_EQ(ExitCode(holder), 128 + SIGKILL);
  close(ready[0]);
  close(ready[1]);
  MapFileArea::Remove(number);
}

// The holder of both locks (the file lock of attaching and the area's lock)
// is killed while another participant waits to attach: the wait goes on to a
// working attachment.
TEST(MapFileLink, LocksOfAKilledHolderAreRecovered) {
  const int number = MapNumber(14);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = Fork([&] {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    MapFileArea area;
    if (!area.Attach(number, nullptr)) return 10;
    if (!area.Lock(5000, nullptr)) return 11;
    const int fd = shm_open(MapFileArea::Name(number).c_str(), O_RDWR, 0);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return 12;
    if (write(ready[1], "l", 1) != 1) return 13;
    for (;;) pause();
  });
  ASSERT_EQ(WaitByte(ready[0]), 'l');
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(holder, SIGKILL);
  });
  Participant p(number), q(number);
  p.settings.m_AnswerTimeout = 60;
  const bool connected = p.Connect();
  killer.join();
  EXPECT_EQ(ExitCode(holder), 128 + SIGKILL);
  ASSERT_TRUE(connected) << p.owner.LastMessage();
  EXPECT_TRUE(p.link.Area().Recovered());
  ASSERT_TRUE(q.Connect());
  ASSERT_TRUE(p.Write(Block(12, 3)));
  Bytes got;
  EXPECT_EQ(q.Read(&got, 1000), rd::kFrame);
  EXPECT_EQ(got, Block(12, 3));
  close(ready[0]);
  close(ready[1]);
}

// The file lock outlives its holder when a child forked without exec
// inherited the descriptor: the lock is still held, but the process the area
// names as its holder (after the layout: magic, layout size, write mark,
// holder) is gone. Here this test process holds it in place of that child.
TEST(MapFileLink, FileLockLeftByADeadHolderIsTakenOver) {
  const int number = MapNumber(15);
  Participant first(number);
  ASSERT_TRUE(first.Connect());
  const pid_t gone = Fork([] { return 0; });
  ASSERT_EQ(ExitCode(gone), 0);
  const int fd = shm_open(MapFileArea::Name(number).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const uint32_t holder = static_cast<uint32_t>(gone);
  ASSERT_EQ(pwrite(fd, &holder, 4, mapfile::kControlOffset + 12), 4);

  Participant late(number);
  late.settings.m_AnswerTimeout = 5;
  ASSERT_TRUE(late.Connect()) << late.owner.LastMessage();
  ASSERT_TRUE(late.Write(Block(9, 7)));
  Bytes got;
  EXPECT_EQ(first.Read(&got, 1000), rd::kFrame);
  EXPECT_EQ(got, Block(9, 7));

  // A living holder is waited for, and given up on in time.
  const uint32_t alive = static_cast<uint32_t>(getpid());
  ASSERT_EQ(pwrite(fd, &alive, 4, mapfile::kControlOffset + 12), 4);
  Participant third(number);
  third.settings.m_AnswerTimeout = 1;
  EXPECT_FALSE(third.Connect());
  close(fd);
}

}  // namespace
}  // namespace zr3
