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
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/Clock.h"
#include "app/FileHelpers.h"
#include "links/LinkMessages.h"

namespace zr3 {

using namespace mapfile;

// What follows the layout: written once by the participant that creates the
// area, then only under its own lock.
struct MapFileArea::Control {
  uint32_t magic;
  uint32_t layoutSize;
  uint32_t writing;  // 1 while a block is being put in: a dead writer's block is void
  uint32_t reserved;
  pthread_mutex_t mutex;
};

namespace {

constexpr uint32_t kMagic = 0x5A52334Du;  // "ZR3M"
constexpr size_t kAreaSize = kControlOffset + 64 + sizeof(pthread_mutex_t);
constexpr uint32_t kAttachLockMs = 1000;
constexpr int kLockStepMs = 10;

// A participant's handle: the process id in the upper 22 bits (Linux process
// ids stay below 2^22), a per-process number in the lower 10, so that two
// links of one program are two participants and a dead program's entries can
// be told apart.
uint32_t NewHandle() {
  static std::atomic<uint32_t> next{0};
  uint32_t seq;
  do seq = (next.fetch_add(1) + 1) & 0x3FF;
  while (seq == 0);
  return (static_cast<uint32_t>(::getpid()) << 10) | seq;
}

bool ProcessAlive(uint32_t handle) {
  const pid_t pid = static_cast<pid_t>(handle >> 10);
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

uint8_t* Entry(uint8_t* base, size_t i) { return base + kTableOffset + kEntrySize * i; }
uint32_t EntryHandle(uint8_t* base, size_t i) {
  uint32_t h;
  std::memcpy(&h, Entry(base, i), 4);
  return h;
}
void SetEntryHandle(uint8_t* base, size_t i, uint32_t h) { std::memcpy(Entry(base, i), &h, 4); }
std::atomic_ref<uint8_t> Flag(uint8_t* base, size_t i) { return std::atomic_ref<uint8_t>(Entry(base, i)[5]); }

}  // namespace

std::string MapFileArea::Name(int mapNumber) { return "/zr3-map-" + std::to_string(mapNumber); }

void MapFileArea::Remove(int mapNumber) { ::shm_unlink(Name(mapNumber).c_str()); }

MapFileArea::Control* MapFileArea::control() const {
  return reinterpret_cast<Control*>(base_ + kControlOffset);
}

bool MapFileArea::Attach(int mapNumber, std::string* error) {
  Detach();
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
    // The file lock orders attaching and leaving; it goes with the process.
    if (::flock(fd, LOCK_EX) != 0) {
      err = SystemErrorText(errno);
      ::close(fd);
      return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);  // the last participant removed it meanwhile: open the new one
      continue;
    }
    if (static_cast<size_t>(st.st_size) < kAreaSize && ::ftruncate(fd, kAreaSize) != 0) {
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
    Control* c = control();
    if (c->magic != kMagic || c->layoutSize != kLayoutSize) {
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
    if (!Lock(kAttachLockMs, nullptr)) {
      err = SystemErrorText(ETIMEDOUT);
      ::munmap(base_, kAreaSize);
      base_ = nullptr;
      ::close(fd_);
      fd_ = -1;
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
    ::flock(fd_, LOCK_UN);
    if (free < 0) {
      err = "все 256 мест участников обмена заняты";
      ::munmap(base_, kAreaSize);
      base_ = nullptr;
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    return true;
  }
  err = SystemErrorText(EAGAIN);
  return false;
}

void MapFileArea::Detach() {
  if (!base_) return;
  ::flock(fd_, LOCK_EX);
  bool anyone = false;
  if (Lock(kAttachLockMs, nullptr)) {
    for (size_t i = 0; i < kParticipants; ++i) {
      if (static_cast<int>(i) == ownSlot_ && EntryHandle(base_, i) == ownHandle_) {
        SetEntryHandle(base_, i, 0);
        Flag(base_, i).store(0);
      }
      const uint32_t h = EntryHandle(base_, i);
      if (h != 0 && ProcessAlive(h)) anyone = true;
    }
    Unlock();
  } else {
    anyone = true;  // somebody holds it: the area is in use
  }
  if (!anyone) ::shm_unlink(Name(mapNumber_).c_str());
  ::munmap(base_, kAreaSize);
  base_ = nullptr;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
  ownSlot_ = -1;
  ownHandle_ = 0;
}

bool MapFileArea::Lock(uint32_t timeoutMs, ILinkOwner* abort) {
  if (!base_) return false;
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
    if (r == 0) {
      recovered_ = false;
      return true;
    }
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
      return true;
    }
    if (r != ETIMEDOUT) return false;
    if (Clock().IsVirtual()) Clock().SleepMs(kLockStepMs);
    if (abort && abort->IsAbortRequested()) return false;
    if (Clock().TickMs() - start >= timeoutMs) return false;
  }
}

void MapFileArea::Unlock() {
  if (base_) ::pthread_mutex_unlock(&control()->mutex);
}

bool MapFileArea::OwnFlagRaised() const {
  if (!base_ || ownSlot_ < 0) return false;
  return Flag(base_, static_cast<size_t>(ownSlot_)).load(std::memory_order_acquire) != 0;
}

void MapFileArea::SetWriting(bool on) {
  if (base_) control()->writing = on ? 1 : 0;
}

MapFileLink::MapFileLink(LinkSettings& settings, ILinkOwner& owner)
    : settings_(settings), owner_(owner) {}

bool MapFileLink::Connect(int* detail) {
  if (detail) *detail = 0;
  std::string error;
  if (!area_.Attach(settings_.m_MapFileNumber, &error)) {
    if (detail) *detail = 1;
    char buf[400];
    std::snprintf(buf, sizeof buf, "Не удалось подключиться к отображаемому файлу MAP%d: %s!",
                  settings_.m_MapFileNumber + 1, error.c_str());
    ReportInformation(owner_, buf);
    return false;
  }
  return true;
}

bool MapFileLink::Disconnect() {
  area_.Detach();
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
  return rd::kFrame;
}

int MapFileLink::WriteData(const uint8_t* data, uint16_t n) {
  if (n > kDataSize) {
    ReportInformation(owner_, "Переполнение буфера в CMapFile::WriteData!");
    return 4;
  }
  if (!area_.Lock(kWriteLockMs, &owner_)) {
    ReportInformation(owner_, "Ошибка выполнения CMapFile::WriteData!");
    return 4;
  }
  uint8_t* base = area_.Layout();
  area_.SetWriting(true);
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
  owner_.OnBytesTransmitted(data, n);
  return 0;
}

int MapFileLink::ReadData(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs) {
  const uint64_t start = Clock().TickMs();
  uint8_t block[kDataSize];
  size_t n = 0;
  for (;;) {
    if (area_.OwnFlagRaised()) {
      const uint64_t elapsed = Clock().TickMs() - start;
      const uint32_t left = elapsed < timeoutMs ? static_cast<uint32_t>(timeoutMs - elapsed) : 0;
      if (area_.Lock(left, &owner_)) {
        // The flag may have gone with a dead writer's block.
        const bool news = area_.OwnFlagRaised();
        if (news) {
          uint8_t* base = area_.Layout();
          Flag(base, static_cast<size_t>(area_.OwnSlot())).store(0);
          n = base[kLengthOffset] | (static_cast<size_t>(base[kLengthOffset + 1]) << 8);
          if (n > kDataSize) n = kDataSize;  // a damaged length never reads past the block
          std::memcpy(block, base, n);
        }
        area_.Unlock();
        if (news) break;
      }
    }
    if (owner_.IsAbortRequested()) return 3;
    if (Clock().TickMs() - start >= timeoutMs) return 1;
    Clock().SleepMs(kPollMs);
  }
  owner_.OnBytesReceived(block, n);
  if (n > room) {
    ReportInformation(owner_, "Переполнение буфера в CMapFile::ReadData!");
    return 4;
  }
  std::memcpy(buffer, block, n);
  *length = static_cast<uint16_t>(*length + n);
  return 0;
}

}  // namespace zr3
