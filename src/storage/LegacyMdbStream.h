#pragma once
// The byte stream between the Jet reader program (zr3-mdb-reader) and the
// import: the program reads the file with mdbtools in a process of its own,
// so whatever the library does on a damaged file, the station survives.
//
//   stream  := magic record*            magic: "ZR3MDB\x01\n"
//   record  := tag:u8 length:u32 payload[length]      (little-endian)
//   'C'  columns: count:u32 (length:u32 name)* statedRows:i64
//   'R'  row:     count:u32 value*   (count is the column count)
//   'Z'  status:  code:u8 (0 ok, 1 refused) length:u32 text   (the last record)
//   value   := 0 (NULL) | 1 int64:8 | 2 double:8 (its bits) | 3 length:u32 text
//
// A stream without the status record, with anything after it, or with a
// record that does not parse exactly is malformed. The decoder never trusts
// a length: every record and text is bounded, counts must agree, and memory
// grows only with bytes actually received.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/SqliteDb.h"

namespace zr3 {

namespace legacystream {
inline constexpr char kMagic[8] = {'Z', 'R', '3', 'M', 'D', 'B', '\x01', '\n'};
inline constexpr uint8_t kColumns = 'C';
inline constexpr uint8_t kRow = 'R';
inline constexpr uint8_t kStatus = 'Z';
inline constexpr uint8_t kNull = 0, kInt = 1, kDouble = 2, kText = 3;
inline constexpr uint8_t kOk = 0, kRefused = 1;
// A row of the results file is a few kilobytes; Jet has at most 255 columns
// and the reader binds at most 64 KiB per value.
inline constexpr uint32_t kMaxRecord = 24u << 20;
inline constexpr uint32_t kMaxColumns = 4096;
inline constexpr uint32_t kMaxText = 1u << 20;
}  // namespace legacystream

// Builds the stream in memory; the reader program flushes it as it grows.
class LegacyStreamWriter {
 public:
  LegacyStreamWriter();
  void Columns(const std::vector<std::string>& names, int64_t statedRows);
  void Row(const std::vector<DbValue>& values);
  void Status(bool ok, const std::string& text);
  std::string& Bytes() { return bytes_; }

 private:
  void Begin(uint8_t tag);
  void End();
  void U32(uint32_t v);
  void U64(uint64_t v);
  void Text(const std::string& s);
  std::string bytes_;
  size_t recordStart_ = 0;
};

// Reads bytes for the decoder: up to n bytes into buf, 0 at the end of the
// stream, negative when reading failed.
using LegacyStreamSource = std::function<long(char* buf, size_t n)>;

struct LegacyStreamResult {
  enum Kind {
    kOk,          // the whole stream, status ok (`text`: the status text, normally empty)
    kRefused,     // the whole stream, status refused: `text` is the reader's reason
    kStopped,     // onRow asked to stop; the rest was not read
    kTruncated,   // the stream ended early (before its status record)
    kMalformed,   // bytes that are no valid stream: `text` says what
    kReadFailed,  // the source failed
  };
  Kind kind = kMalformed;
  std::string text;
};

// Decodes one stream. `columns` gets the names of the columns record (an
// Open's stream has none); `onRow` each row (it may move the values out and
// stop the read by returning false); `statedRows` the catalogue's count.
LegacyStreamResult DecodeLegacyStream(const LegacyStreamSource& source,
                                      std::vector<std::string>& columns,
                                      const std::function<bool(std::vector<DbValue>&)>& onRow,
                                      int64_t* statedRows = nullptr);

}  // namespace zr3
