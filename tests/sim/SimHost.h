#pragma once
// A minimal host for the calculator simulator: builds function 3 / 16 / 0x48
// frames, hands them to the calculator and turns answers back into map bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/SystemTime.h"
#include "links/Checksums.h"
#include "model/DeviceLayouts.h"
#include "sim/Calculator.h"

namespace zr3::sim::test {

// The CRC goes out low byte first, the reverse of the register fields; Send reads it back from
// answers in the same order.
inline std::vector<uint8_t> WithCrc(std::vector<uint8_t> f) {
  const uint16_t crc = Crc16Modbus(f.data(), f.size());
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

inline std::vector<uint8_t> ReadFrame(uint16_t reg, uint16_t count) {
  return WithCrc({0, 3, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
                  static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)});
}

// `bytes` in map (little-endian word) order; even length.
inline std::vector<uint8_t> WriteFrame(uint16_t reg, const std::vector<uint8_t>& bytes) {
  const uint16_t count = static_cast<uint16_t>(bytes.size() / 2);
  std::vector<uint8_t> f{0,
                         16,
                         static_cast<uint8_t>(reg >> 8),
                         static_cast<uint8_t>(reg),
                         static_cast<uint8_t>(count >> 8),
                         static_cast<uint8_t>(count),
                         static_cast<uint8_t>(bytes.size())};
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    f.push_back(bytes[i + 1]);
    f.push_back(bytes[i]);
  }
  return WithCrc(f);
}

// Outcome of one exchange: the exception code (0 = normal answer), no answer.
struct Exchange {
  bool answered = false;
  // Stays 0 when nothing was answered too, so test `answered` first.
  uint8_t exception = 0;
  std::vector<uint8_t> frame;
};

class SimHost {
 public:
  explicit SimHost(Calculator& calc) : calc_(calc) {}

  Exchange Send(const std::vector<uint8_t>& frame) {
    Exchange e;
    e.answered = calc_.HandleFrame(frame.data(), frame.size(), e.frame);
    // Five bytes is the length of an exception answer: address, function, code and two CRC bytes.
    // Anything shorter is returned without a CRC check.
    if (e.answered && e.frame.size() >= 5) {
      EXPECT_EQ(Crc16Modbus(e.frame.data(), e.frame.size() - 2),
                GetCrcLowFirst(e.frame.data() + e.frame.size() - 2));
      // A set high bit in the function byte marks an exception, and the byte after it is the code.
      if (e.frame[1] & 0x80) e.exception = e.frame[2];
    }
    return e;
  }

  // Reads `len` bytes of the map from `offset` (even) in portions of 125
  // registers; the exception code of the first failing portion, or 0.
  uint8_t Read(uint32_t offset, size_t len, std::vector<uint8_t>& out) {
    out.assign(len, 0);
    const uint32_t first = offset / 2;
    const uint32_t count = static_cast<uint32_t>((len + 1) / 2);
    for (uint32_t done = 0; done < count;) {
      const uint32_t portion = std::min<uint32_t>(count - done, 125);
      const Exchange e =
          Send(ReadFrame(static_cast<uint16_t>(first + done), static_cast<uint16_t>(portion)));
      if (!e.answered) return 0xFF;
      if (e.exception) return e.exception;
      EXPECT_EQ(e.frame.size(), 2 * portion + 5);
      for (uint32_t w = 0; w < portion; ++w) {
        const size_t at = 2 * (done + w);
        if (at < len) out[at] = e.frame[3 + 2 * w + 1];
        if (at + 1 < len) out[at + 1] = e.frame[3 + 2 * w];
      }
      done += portion;
    }
    return 0;
  }

  uint8_t Write(uint32_t offset, const std::vector<uint8_t>& bytes) {
    const Exchange e = Send(WriteFrame(static_cast<uint16_t>(offset / 2), bytes));
    if (!e.answered) return 0xFF;
    return e.exception;
  }

  uint8_t Command(int16_t code) {
    ServiceCommand c = ServiceCommand::Make(code);
    return Write(kServiceCommandRegion.offset, {c.bytes.begin(), c.bytes.end()});
  }
  uint8_t Command(int16_t code, const SystemTime& t) {
    ServiceCommand c =
        ServiceCommand::WithTime(code, t.year, t.month, t.day, t.hour, t.minute, t.second);
    return Write(kServiceCommandRegion.offset, {c.bytes.begin(), c.bytes.end()});
  }

  // Hourly (or other type) archive record at `t`, in the full layout.
  uint8_t ReadArchive(uint16_t type, const SystemTime& t, ArchiveRecord* out) {
    RequestBlock q =
        RequestBlock::Archive(type, t.year, t.month, t.day, t.hour, t.minute, t.second);
    if (uint8_t e = Write(kRequestRegion.offset, {q.bytes.begin(), q.bytes.end()})) return e;
    std::vector<uint8_t> bytes;
    if (calc_.IsCompact()) {
      if (uint8_t e = Read(kArchiveCompactRegion.offset, kArchiveCompactSize, bytes)) return e;
      *out = ExpandArchive(bytes);
    } else {
      if (uint8_t e = Read(kArchiveFullRegion.offset, kArchiveFullSize, bytes)) return e;
      std::memcpy(out->data(), bytes.data(), kArchiveFullSize);
    }
    return 0;
  }

  uint8_t ReadTotalsArchive(const SystemTime& t, TotalsArchiveRecord* out) {
    RequestBlock q = RequestBlock::Archive(RequestBlock::kTotals, t.year, t.month, t.day, t.hour,
                                           t.minute, t.second);
    if (uint8_t e = Write(kRequestRegion.offset, {q.bytes.begin(), q.bytes.end()})) return e;
    std::vector<uint8_t> bytes;
    if (calc_.IsCompact()) {
      if (uint8_t e = Read(kTotalsArchiveCompactRegion.offset, kTotalsArchiveCompactSize, bytes))
        return e;
      ExpandTotalsArchive(bytes, *out);
    } else {
      if (uint8_t e = Read(kTotalsArchiveFullRegion.offset, kTotalsArchiveFullSize, bytes))
        return e;
      std::memcpy(out->data(), bytes.data(), kTotalsArchiveFullSize);
    }
    return 0;
  }

  uint8_t ReadCurrent(CurrentValues* out) {
    std::vector<uint8_t> bytes;
    if (calc_.IsCompact()) {
      if (uint8_t e = Read(kCurrentCompactRegion.offset, kCurrentCompactSize, bytes)) return e;
      *out = ExpandCurrent(bytes);
    } else {
      if (uint8_t e = Read(kCurrentFullRegion.offset, kCurrentFullSize, bytes)) return e;
      std::memcpy(out->data(), bytes.data(), kCurrentFullSize);
    }
    return 0;
  }

  VersionBlock ReadVersion() {
    std::vector<uint8_t> bytes;
    // With no status to return, a failed read is reported as a test failure. Read sizes `bytes`
    // before it sends anything, so the copy below stays in bounds even then.
    EXPECT_EQ(Read(kVersionRegion.offset, kVersionBlockSize, bytes), 0);
    VersionBlock v;
    std::memcpy(v.data(), bytes.data(), kVersionBlockSize);
    return v;
  }

 private:
  // Held by reference: the calculator must outlive the host.
  Calculator& calc_;
};

}  // namespace zr3::sim::test
