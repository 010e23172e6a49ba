#pragma once
// Link kind 4: programs on one computer exchange blocks through a named
// shared memory area (POSIX shared memory). The area starts with the 3,596
// bytes every participant knows: the last block written, its length, and a
// table of 256 participants with their new-data flags. A process-shared,
// robust lock follows it; docs/ARCHITECTURE.md (the links) says how
// participants attach, why one killed holding the lock blocks nobody, and
// why an area cut short by another process is refused instead of touched.
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "links/Link.h"

namespace zr3 {

namespace mapfile {
constexpr size_t kDataSize = 2058;      // the largest block
constexpr size_t kLengthOffset = 2058;  // 16-bit, little-endian
constexpr size_t kTableOffset = 2060;
constexpr size_t kParticipants = 256;
constexpr size_t kEntrySize = 6;  // 4 handle, 1 unused, 1 new-data flag
constexpr size_t kLayoutSize = 3596;
constexpr size_t kControlOffset = 3600;  // the lock, after the layout
}  // namespace mapfile

// One participant's attachment to the area of one map number.
class MapFileArea {
 public:
  MapFileArea() = default;
  ~MapFileArea() { Detach(); }
  MapFileArea(const MapFileArea&) = delete;
  MapFileArea& operator=(const MapFileArea&) = delete;

  // Shared memory name of map number n.
  static std::string Name(int mapNumber);
  // Removes the name of an area nobody uses any more (tests, clean-up).
  static void Remove(int mapNumber);

  // How long attaching and leaving wait for the other participants when
  // the caller names no time.
  static constexpr uint32_t kDefaultWaitMs = 1000;

  // Opens (creating and initialising when first) the area and takes a free
  // participant entry, waiting at most timeoutMs for the others and polling
  // `abort` (may be null). False with an error text in *error.
  bool Attach(int mapNumber, std::string* error, uint32_t timeoutMs = kDefaultWaitMs,
              ILinkOwner* abort = nullptr);
  // Frees the own entry; the last participant to leave removes the name.
  // Always unmaps; when the others keep the area busy past timeoutMs the
  // name stays (someone is attaching, so it is in use).
  void Detach(uint32_t timeoutMs = kDefaultWaitMs, ILinkOwner* abort = nullptr);
  bool Attached() const { return base_ != nullptr; }
  // True once the area was found shorter than its layout (another process
  // cut it) or with the own entry gone: it is not touched again until
  // Detach. Checked before every access, since touching a mapped page past
  // the end of the file kills the process (SIGBUS).
  bool Lost() const { return lost_.load(); }

  // The lock over the layout. Lock waits at most timeoutMs, polling `abort`
  // (may be null) between steps; false when it did not get the lock or the
  // area is lost.
  bool Lock(uint32_t timeoutMs, ILinkOwner* abort);
  void Unlock();
  // Between a Lock that returned true and its Unlock.
  bool Locked() const { return locked_; }
  // True when the last Lock took over from a participant that died holding
  // it (and threw away the block it was writing).
  bool Recovered() const { return recovered_; }

  uint8_t* Layout() { return base_; }
  int OwnSlot() const { return ownSlot_; }
  uint32_t OwnHandle() const { return ownHandle_; }
  // The own entry's new-data flag, read without the lock (false when lost).
  bool OwnFlagRaised() const;

  // Under the lock: the block, and marking a write in progress.
  void SetWriting(bool on);

 private:
  struct Control;
  Control* control() const;
#ifndef NDEBUG
  // The states of MapFileLink.cpp's opening comment; asserts what holds in each.
  enum DebugState { kDetached, kAttaching, kAttached, kLost };
  DebugState State() const;
#endif
  // Whether the file still covers the whole mapping; marks the area lost when not.
  bool SizeIntact() const;
  void Unmap();

  uint8_t* base_ = nullptr;
  int fd_ = -1;
  int mapNumber_ = 0;
  int ownSlot_ = -1;
  uint32_t ownHandle_ = 0;
  bool recovered_ = false;
  bool locked_ = false;
  mutable std::atomic<bool> lost_{false};
};

class MapFileLink final : public ILink {
 public:
  // Both must outlive the link; the map number is read at Connect.
  MapFileLink(LinkSettings& settings, ILinkOwner& owner);
  ~MapFileLink() override = default;

  const char* KindName() const override { return "отображаемый файл"; }
  // Attaches to the area of the map number; detail 1 when that fails. Attaching
  // and leaving wait for the others at most the answer timeout.
  bool Connect(int* detail) override;
  bool Disconnect() override;
  bool Write(const uint8_t* data, uint16_t n) override;
  int ReadSome(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs) override;
  int DropPending(uint8_t* kept, size_t room, size_t* dropped) override;

  // The mapped-file layer itself; codes 0 success, 1 timeout, 3 aborted, 4 failure.
  int WriteData(const uint8_t* data, uint16_t n);
  // Puts the block at `buffer` and adds its length to *length.
  int ReadData(uint8_t* buffer, uint16_t room, uint16_t* length, uint32_t timeoutMs);

  MapFileArea& Area() { return area_; }
  uint32_t WaitMs() const;

  // The read polls its flag in steps of this length.
  static constexpr uint32_t kPollMs = 1;
  // How long a write waits for the lock held by another participant.
  static constexpr uint32_t kWriteLockMs = 1000;

 private:
  LinkSettings& settings_;
  ILinkOwner& owner_;
  MapFileArea area_;
};

}  // namespace zr3
