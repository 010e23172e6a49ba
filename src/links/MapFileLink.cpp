#include "links/MapFileLink.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "app/Clock.h"
#include "app/FileHelpers.h"
#include "links/LinkMessages.h"

// States of one participant's MapFileArea, and what holds in each. The debug
// build (scripts/test.sh --debug) checks them as asserts; they speak of this
// process's own state only. What the other processes wrote into the area is
// input and is checked at run time, never asserted.
//
// DETACHED   base_ == nullptr, fd_ < 0, ownSlot_ < 0, ownHandle_ == 0, not
//            locked. Where every area starts and where Detach and every
//            failed Attach leave it.
// ATTACHING  Inside Attach only: base_ maps kAreaSize bytes of fd_, the file
//            lock (flock) that orders attaching and leaving is held (or was
//            taken over from a dead holder), ownSlot_ < 0.
// ATTACHED   base_ and fd_ as above, the file lock released, ownSlot_ in
//            [0, kParticipants) and ownHandle_ != 0 with this process's id in
//            its upper 22 bits. Under the lock, and while not LOST, entry
//            ownSlot_ holds ownHandle_ (Lock refuses the area otherwise).
// LOST       ATTACHED or ATTACHING with lost_ set: the file was found shorter
//            than the mapping, or the own entry gone. Nothing of the mapping
//            is touched again, not even the lock; only Detach (to DETACHED)
//            leaves it. lost_ goes from false to true only while mapped and
//            back only in Attach, from DETACHED.
//
// The lock (the robust mutex of the control block) is a second state,
// UNLOCKED or LOCKED (locked_), held by at most one participant:
//  1. Lock is not recursive: it is called UNLOCKED, and returns true only
//     LOCKED, mapped and not LOST. Unlock is called LOCKED and leaves
//     UNLOCKED; on a LOST area it forgets the lock without touching it.
//  2. Attach, Detach and the link's operations (Write, ReadSome, DropPending)
//     begin and end UNLOCKED; Unmap is never reached LOCKED.
//  3. The write-in-progress mark is changed only LOCKED. A participant of
//     this code raises it for the copy of one block and lowers it before
//     Unlock, so the next holder finds it down, unless the writer died:
//     then Lock gets EOWNERDEAD and voids the block (length 0, flags down)
//     before anyone reads it.
//  4. A participant never raises its own new-data flag.

namespace zr3 {

using namespace mapfile;

// What follows the layout: written once by the participant that creates the
// area, then only under its own lock.
struct MapFileArea::Control {
  uint32_t magic;
  uint32_t layoutSize;
  uint32_t writing;       // 1 while a block is being put in: a dead writer's block is void
  uint32_t attachHolder;  // process id holding the file lock of attaching and leaving, or 0
  pthread_mutex_t mutex;
};

namespace {

constexpr uint32_t kMagic = 0x5A52334Du;  // "ZR3M"
constexpr size_t kAreaSize = kControlOffset + 64 + sizeof(pthread_mutex_t);
constexpr int kLockStepMs = 10;

// A participant's handle: the process id in the upper 22 bits (Linux process
// ids stay below 2^22), a per-process number in the lower 10, so that two
// links of one program are two participants and a dead program's entries can
// be told apart.
uint32_t NewHandle() {
  assert(::getpid() < (1 << 22));  // Linux's PID_MAX_LIMIT
  static std::atomic<uint32_t> next{0};
  uint32_t seq;
  do seq = (next.fetch_add(1) + 1) & 0x3FF;
  while (seq == 0);
  return (static_cast<uint32_t>(::getpid()) << 10) | seq;
}

bool PidAlive(pid_t pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool ProcessAlive(uint32_t handle) { return PidAlive(static_cast<pid_t>(handle >> 10)); }

// Where the control block keeps attachHolder (control() checks it against the struct).
constexpr off_t kHolderOffset = static_cast<off_t>(kControlOffset + 12);

uint8_t* Entry(uint8_t* base, size_t i) { return base + kTableOffset + kEntrySize * i; }
uint32_t EntryHandle(uint8_t* base, size_t i) {
  uint32_t h;
  std::memcpy(&h, Entry(base, i), 4);
  return h;
}
void SetEntryHandle(uint8_t* base, size_t i, uint32_t h) { std::memcpy(Entry(base, i), &h, 4); }
std::atomic_ref<uint8_t> Flag(uint8_t* base, size_t i) {
  return std::atomic_ref<uint8_t>(Entry(base, i)[5]);
}

}  // namespace

std::string MapFileArea::Name(int mapNumber) { return "/zr3-map-" + std::to_string(mapNumber); }

void MapFileArea::Remove(int mapNumber) { ::shm_unlink(Name(mapNumber).c_str()); }

MapFileArea::Control* MapFileArea::control() const {
  static_assert(offsetof(Control, attachHolder) == kHolderOffset - kControlOffset);
  return reinterpret_cast<Control*>(base_ + kControlOffset);
}

bool MapFileArea::SizeIntact() const {
  if (!base_ || lost_.load()) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size < static_cast<off_t>(kAreaSize)) {
    lost_.store(true);
    return false;
  }
  return true;
}

void MapFileArea::Unmap() {
  assert(!locked_);
  if (base_) ::munmap(base_, kAreaSize);
  base_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ownSlot_ = -1;
  ownHandle_ = 0;
  assert(State() == kDetached);
}

#ifndef NDEBUG
MapFileArea::DebugState MapFileArea::State() const {
  if (!base_) {
    assert(fd_ < 0 && ownSlot_ < 0 && ownHandle_ == 0 && !locked_);
    return kDetached;
  }
  assert(fd_ >= 0);
  if (lost_.load()) return kLost;
  if (ownSlot_ < 0) {
    assert(ownHandle_ == 0);
    return kAttaching;
  }
  assert(static_cast<size_t>(ownSlot_) < kParticipants);
  assert(ownHandle_ != 0 && (ownHandle_ >> 10) == static_cast<uint32_t>(::getpid()));
  return kAttached;
}
#endif

namespace {

constexpr int kTakenOver = -1;

// The file lock that orders attaching and leaving, taken within timeoutMs:
// 0, kTakenOver, or the error. The kernel drops it when its holder dies, so
// a dead participant's lock is normally free by the next step. It outlives
// the holder only in a descriptor a child forked without exec inherited;
// then the holder recorded in the area is dead, and seen so twice in a row
// (not a new holder yet to write its own id), the lock is taken over: we go
// on without it. A living holder that keeps it makes us give up.
int TakeFileLock(int fd, uint32_t timeoutMs, ILinkOwner* abort) {
  const uint64_t start = Clock().TickMs();
  uint32_t deadHolder = 0;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    // Read through the descriptor: a cut file gives a short read, not a signal.
    uint32_t holder = 0;
    if (::pread(fd, &holder, sizeof holder, kHolderOffset) == sizeof holder && holder != 0 &&
        !PidAlive(static_cast<pid_t>(holder))) {
      if (holder == deadHolder) return kTakenOver;
      deadHolder = holder;
    } else {
      deadHolder = 0;
    }
    if (abort && abort->IsAbortRequested()) return ECANCELED;
    if (Clock().TickMs() - start >= timeoutMs) return ETIMEDOUT;
    ::usleep(kLockStepMs * 1000);
    if (Clock().IsVirtual()) Clock().SleepMs(kLockStepMs);
  }
}

}  // namespace

bool MapFileArea::Attach(int mapNumber, std::string* error, uint32_t timeoutMs, ILinkOwner* abort) {
  assert(!locked_);
  Detach(timeoutMs, abort);
  assert(State() == kDetached);
  lost_.store(false);
  std::string dummy;
  std::string& err = error ? *error : dummy;
  const std::string name = Name(mapNumber);
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Readable and writable by this user only: the exchange stays among his programs.
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      err = SystemErrorText(errno);
      return false;
    }
    if (const int e = TakeFileLock(fd, timeoutMs, abort); e != 0 && e != kTakenOver) {
      err = SystemErrorText(e);
      ::close(fd);
      return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);  // the last participant removed it meanwhile: open the new one
      continue;
    }
    // Shorter than the area (new, or cut by someone): made whole and, below,
    // initialised afresh, since what survived the cut is not to be trusted.
    const bool cut = static_cast<size_t>(st.st_size) < kAreaSize;
    if (cut && ::ftruncate(fd, kAreaSize) != 0) {
      err = SystemErrorText(errno);
      ::close(fd);
      return false;
    }
    void* p = ::mmap(nullptr, kAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      err = SystemErrorText(errno);
      ::close(fd);
      return false;
    }
    base_ = static_cast<uint8_t*>(p);
    fd_ = fd;
    mapNumber_ = mapNumber;
    assert(State() == kAttaching);
    if (!SizeIntact()) {  // cut again between our extension and now
      err = SystemErrorText(EIO);
      Unmap();
      return false;
    }
    Control* c = control();
    if (cut || c->magic != kMagic || c->layoutSize != kLayoutSize) {
      std::memset(base_, 0, kAreaSize);
      pthread_mutexattr_t a;
      pthread_mutexattr_init(&a);
      pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
      pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
      pthread_mutex_init(&c->mutex, &a);
      pthread_mutexattr_destroy(&a);
      c->layoutSize = kLayoutSize;
      c->writing = 0;
      c->magic = kMagic;
    }
    c->attachHolder = static_cast<uint32_t>(::getpid());
    if (!Lock(timeoutMs, abort)) {
      err = SystemErrorText(lost_.load() ? EIO : ETIMEDOUT);
      if (SizeIntact()) c->attachHolder = 0;
      Unmap();  // closing the descriptor drops the file lock
      return false;
    }
    // Entries of programs that are gone are free again.
    int free = -1;
    for (size_t i = 0; i < kParticipants; ++i) {
      const uint32_t h = EntryHandle(base_, i);
      if (h != 0 && !ProcessAlive(h)) {
        SetEntryHandle(base_, i, 0);
        Flag(base_, i).store(0);
      }
      if (free < 0 && EntryHandle(base_, i) == 0) free = static_cast<int>(i);
    }
    if (free >= 0) {
      ownSlot_ = free;
      ownHandle_ = NewHandle();
      SetEntryHandle(base_, static_cast<size_t>(free), ownHandle_);
      Flag(base_, static_cast<size_t>(free)).store(0);
    }
    Unlock();
    if (SizeIntact()) c->attachHolder = 0;
    ::flock(fd_, LOCK_UN);
    if (free < 0) {
      err = "все 256 мест участников обмена заняты";
      Unmap();
      return false;
    }
    assert(State() == kAttached || State() == kLost);
    return true;
  }
  err = SystemErrorText(EAGAIN);
  return false;
}

void MapFileArea::Detach(uint32_t timeoutMs, ILinkOwner* abort) {
  assert(!locked_);
  if (!base_) return;
  if (lost_.load() || !SizeIntact()) {
    // Nothing of it is touched; whoever attaches next makes it whole again.
    Unmap();
    return;
  }
  const int taken = TakeFileLock(fd_, timeoutMs, abort);
  const bool fileLock = taken == 0 || taken == kTakenOver;
  bool anyone = !fileLock;  // somebody else is attaching or leaving: the area is in use
  if (fileLock && SizeIntact()) control()->attachHolder = static_cast<uint32_t>(::getpid());
  if (Lock(timeoutMs, abort)) {
    for (size_t i = 0; i < kParticipants; ++i) {
      if (static_cast<int>(i) == ownSlot_ && EntryHandle(base_, i) == ownHandle_) {
        SetEntryHandle(base_, i, 0);
        Flag(base_, i).store(0);
      }
      const uint32_t h = EntryHandle(base_, i);
      if (h != 0 && ProcessAlive(h)) anyone = true;
    }
    Unlock();
  } else if (!lost_.load()) {
    anyone = true;  // somebody holds it: the area is in use
  }
  if (!anyone && !lost_.load()) ::shm_unlink(Name(mapNumber_).c_str());
  if (fileLock && SizeIntact()) control()->attachHolder = 0;
  Unmap();  // closing the descriptor drops the file lock
}

bool MapFileArea::Lock(uint32_t timeoutMs, ILinkOwner* abort) {
  assert(!locked_);  // not recursive: a second lock by the holder would wait on itself
  if (!SizeIntact()) return false;
  Control* c = control();
  const uint64_t start = Clock().TickMs();
  for (;;) {
    timespec until{};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += kLockStepMs * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_nsec -= 1000000000L;
      ++until.tv_sec;
    }
    const int r = ::pthread_mutex_clocklock(&c->mutex, CLOCK_MONOTONIC, &until);
    if (r == 0 || r == EOWNERDEAD) {
      // Cut while we waited: the lock's own page may be gone, so it is
      // neither used nor released.
      if (!SizeIntact()) return false;
      if (r == EOWNERDEAD) {
        // The holder died. Its block is void when it died putting one in;
        // anything it had finished stays.
        ::pthread_mutex_consistent(&c->mutex);
        recovered_ = true;
        if (c->writing) {
          base_[kLengthOffset] = base_[kLengthOffset + 1] = 0;
          for (size_t i = 0; i < kParticipants; ++i) Flag(base_, i).store(0);
          c->writing = 0;
        }
      } else {
        recovered_ = false;
      }
      // Our entry gone means the area was made afresh under us.
      if (ownSlot_ >= 0 && EntryHandle(base_, static_cast<size_t>(ownSlot_)) != ownHandle_) {
        lost_.store(true);
        ::pthread_mutex_unlock(&c->mutex);
        return false;
      }
      locked_ = true;
      assert(State() == kAttached || State() == kAttaching);
      return true;
    }
    if (r != ETIMEDOUT) return false;
    if (Clock().IsVirtual()) Clock().SleepMs(kLockStepMs);
    if (abort && abort->IsAbortRequested()) return false;
    if (Clock().TickMs() - start >= timeoutMs) return false;
    if (!SizeIntact()) return false;
  }
}

void MapFileArea::Unlock() {
  assert(locked_);
  locked_ = false;
  // A cut area's lock is not touched; the others find the area lost as well.
  if (SizeIntact()) ::pthread_mutex_unlock(&control()->mutex);
}

bool MapFileArea::OwnFlagRaised() const {
  if (ownSlot_ < 0 || !SizeIntact()) return false;
  return Flag(base_, static_cast<size_t>(ownSlot_)).load(std::memory_order_acquire) != 0;
}

void MapFileArea::SetWriting(bool on) {
  assert(locked_);
  if (SizeIntact()) control()->writing = on ? 1 : 0;
}

MapFileLink::MapFileLink(LinkSettings& settings, ILinkOwner& owner)
    : settings_(settings), owner_(owner) {}

uint32_t MapFileLink::WaitMs() const {
  return settings_.m_AnswerTimeout > 0 ? static_cast<uint32_t>(settings_.m_AnswerTimeout) * 1000u
                                       : MapFileArea::kDefaultWaitMs;
}

bool MapFileLink::Connect(int* detail) {
  if (detail) *detail = 0;
  std::string error;
  if (!area_.Attach(settings_.m_MapFileNumber, &error, WaitMs(), &owner_)) {
    if (detail) *detail = 1;
    char buf[400];
    std::snprintf(buf, sizeof buf, "Не удалось подключиться к отображаемому файлу MAP%d: %s!",
                  settings_.m_MapFileNumber + 1, error.c_str());
    ReportFailure(owner_, LinkError::kMapFile, buf);
    return false;
  }
  return true;
}

bool MapFileLink::Disconnect() {
  area_.Detach(WaitMs(), &owner_);
  return true;
}

bool MapFileLink::Write(const uint8_t* data, uint16_t n) { return WriteData(data, n) == 0; }

int MapFileLink::ReadSome(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs) {
  switch (ReadData(buffer + *length, room, length, timeoutMs)) {
    case 0: return rd::kFrame;
    case 1: return rd::kTimeout;
    case 3: return rd::kAborted;
    default: return rd::kFailure;
  }
}

int MapFileLink::DropPending(uint8_t* kept, size_t room, size_t* dropped) {
  assert(!area_.Locked());
  *dropped = 0;
  // A block for us that nobody read; a lock held elsewhere leaves it to the write,
  // which lowers our flag anyway.
  if (!area_.OwnFlagRaised() || !area_.Lock(0, &owner_)) return rd::kFrame;
  if (area_.OwnFlagRaised()) {
    uint8_t* base = area_.Layout();
    Flag(base, static_cast<size_t>(area_.OwnSlot())).store(0);
    size_t n = base[kLengthOffset] | (static_cast<size_t>(base[kLengthOffset + 1]) << 8);
    if (n > kDataSize) n = kDataSize;
    std::memcpy(kept, base, std::min(n, room));
    *dropped = n;
  }
  area_.Unlock();
  assert(!area_.Locked());
  return rd::kFrame;
}

int MapFileLink::WriteData(const uint8_t* data, uint16_t n) {
  assert(!area_.Locked());
  if (n > kDataSize) {
    ReportFailure(owner_, LinkError::kMapFileWriteOverflow);
    return 4;
  }
  if (!area_.Lock(kWriteLockMs, &owner_)) {
    ReportFailure(owner_, LinkError::kMapFileWrite);
    return 4;
  }
  uint8_t* base = area_.Layout();
  area_.SetWriting(true);
  if (area_.Lost()) {  // cut just now: Unlock forgets the lock without touching it
    area_.Unlock();
    ReportFailure(owner_, LinkError::kMapFileWrite);
    return 4;
  }
  std::memcpy(base, data, n);
  base[kLengthOffset] = static_cast<uint8_t>(n & 0xFF);
  base[kLengthOffset + 1] = static_cast<uint8_t>(n >> 8);
  // Every other participant has news; we never raise our own flag, and one
  // raised by an earlier writer goes down: the block there now is our own.
  for (size_t i = 0; i < kParticipants; ++i) {
    const uint32_t h = EntryHandle(base, i);
    if (h == 0) continue;
    Flag(base, i).store(h == area_.OwnHandle() ? 0 : 1, std::memory_order_release);
  }
  area_.SetWriting(false);
  area_.Unlock();
  assert(!area_.Locked());
  owner_.OnBytesTransmitted(data, n);
  return 0;
}

int MapFileLink::ReadData(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs) {
  assert(!area_.Locked());
  const uint64_t start = Clock().TickMs();
  uint8_t block[kDataSize];
  size_t n = 0;
  for (;;) {
    if (area_.Lost()) {
      ReportFailure(owner_, LinkError::kMapFileRead);
      return 4;
    }
    if (area_.OwnFlagRaised()) {
      const uint64_t elapsed = Clock().TickMs() - start;
      const uint32_t left = elapsed < timeoutMs ? static_cast<uint32_t>(timeoutMs - elapsed) : 0;
      if (area_.Lock(left, &owner_)) {
        // The flag may have gone with a dead writer's block.
        const bool news = area_.OwnFlagRaised();
        if (news) {
          // OwnFlagRaised has just seen the whole area under the lock.
          uint8_t* base = area_.Layout();
          Flag(base, static_cast<size_t>(area_.OwnSlot())).store(0);
          n = base[kLengthOffset] | (static_cast<size_t>(base[kLengthOffset + 1]) << 8);
          if (n > kDataSize) n = kDataSize;  // a damaged length never reads past the block
          std::memcpy(block, base, n);
        }
        area_.Unlock();
        assert(!area_.Locked());
        if (news) break;
      }
    }
    if (owner_.IsAbortRequested()) return 3;
    if (Clock().TickMs() - start >= timeoutMs) return 1;
    Clock().SleepMs(kPollMs);
  }
  owner_.OnBytesReceived(block, n);
  if (n > room) {
    ReportFailure(owner_, LinkError::kMapFileReadOverflow);
    return 4;
  }
  std::memcpy(buffer, block, n);
  *length = static_cast<uint16_t>(*length + n);
  return 0;
}

}  // namespace zr3
