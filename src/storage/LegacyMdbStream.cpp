#include "storage/LegacyMdbStream.h"

#include <algorithm>
#include <cstring>

namespace zr3 {

using namespace legacystream;

LegacyStreamWriter::LegacyStreamWriter() { bytes_.assign(kMagic, sizeof kMagic); }

// The length is not known yet, so four zero bytes hold its place and recordStart_ marks the first
// payload byte. That single mark allows one open record at a time.
void LegacyStreamWriter::Begin(uint8_t tag) {
  bytes_.push_back(static_cast<char>(tag));
  U32(0);
  recordStart_ = bytes_.size();
}

void LegacyStreamWriter::End() {
  const uint32_t n = static_cast<uint32_t>(bytes_.size() - recordStart_);
  // Low byte first, as U32 writes it. A row with one null has four count bytes and one type byte,
  // so 5 is stored as 05 00 00 00.
  for (int i = 0; i < 4; ++i) bytes_[recordStart_ - 4 + i] = static_cast<char>(n >> (8 * i));
}

void LegacyStreamWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
}

void LegacyStreamWriter::U64(uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
}

void LegacyStreamWriter::Text(const std::string& s) {
  U32(static_cast<uint32_t>(s.size()));
  bytes_ += s;
}

void LegacyStreamWriter::Columns(const std::vector<std::string>& names, int64_t statedRows) {
  Begin(kColumns);
  U32(static_cast<uint32_t>(names.size()));
  for (const std::string& n : names) Text(n);
  U64(static_cast<uint64_t>(statedRows));
  End();
}

void LegacyStreamWriter::Row(const std::vector<DbValue>& values) {
  Begin(kRow);
  U32(static_cast<uint32_t>(values.size()));
  for (const DbValue& v : values) {
    if (const auto* i = std::get_if<int64_t>(&v)) {
      bytes_.push_back(static_cast<char>(kInt));
      U64(static_cast<uint64_t>(*i));
    } else if (const auto* d = std::get_if<double>(&v)) {
      uint64_t bits;
      std::memcpy(&bits, d, sizeof bits);
      bytes_.push_back(static_cast<char>(kDouble));
      U64(bits);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      bytes_.push_back(static_cast<char>(kText));
      Text(*s);
    } else {
      bytes_.push_back(static_cast<char>(kNull));
    }
  }
  End();
}

void LegacyStreamWriter::Status(bool ok, const std::string& text) {
  Begin(kStatus);
  bytes_.push_back(static_cast<char>(ok ? kOk : kRefused));
  // Cut to the limit because Payload::Text refuses anything longer, which would turn the message
  // into a malformed stream.
  Text(text.size() > kMaxText ? text.substr(0, kMaxText) : text);
  End();
}

namespace {

// Buffered reads from the source; `Fill` tells the end from a failure.
class Input {
 public:
  explicit Input(const LegacyStreamSource& source) : source_(source), buf_(64 * 1024) {}

  enum Got { kAll, kEnd, kPart, kFailed };

  // Appends exactly n bytes to out. kEnd when the stream ended before the
  // first of them, kPart when it ended after some.
  Got Read(std::string& out, size_t n) {
    size_t got = 0;
    // The source may return fewer bytes than a field needs, so this goes on until n are gathered.
    // With n at 0, as for an empty payload, it returns kAll without calling the source.
    while (got < n) {
      if (pos_ == end_) {
        const long r = source_(buf_.data(), buf_.size());
        if (r < 0) return kFailed;
        if (r == 0) return got == 0 ? kEnd : kPart;
        pos_ = 0;
        end_ = std::min(static_cast<size_t>(r), buf_.size());
      }
      const size_t take = std::min(n - got, end_ - pos_);
      out.append(buf_.data() + pos_, take);
      pos_ += take;
      got += take;
    }
    return kAll;
  }

 private:
  const LegacyStreamSource& source_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
};

// A record's payload, read field by field; any read past its end fails.
class Payload {
 public:
  explicit Payload(const std::string& bytes) : p_(bytes) {}
  bool U8(uint8_t& v) {
    if (at_ + 1 > p_.size()) return false;
    v = static_cast<uint8_t>(p_[at_++]);
    return true;
  }
  bool U32(uint32_t& v) {
    if (p_.size() - at_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(static_cast<uint8_t>(p_[at_ + i])) << (8 * i);
    at_ += 4;
    return true;
  }
  bool U64(uint64_t& v) {
    if (p_.size() - at_ < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i)
      v |= static_cast<uint64_t>(static_cast<uint8_t>(p_[at_ + i])) << (8 * i);
    at_ += 8;
    return true;
  }
  bool Text(std::string& s) {
    uint32_t n;
    if (!U32(n) || n > kMaxText || p_.size() - at_ < n) return false;
    s.assign(p_, at_, n);
    at_ += n;
    return true;
  }
  bool Done() const { return at_ == p_.size(); }

 private:
  const std::string& p_;
  size_t at_ = 0;
};

LegacyStreamResult Result(LegacyStreamResult::Kind kind, std::string text = {}) {
  return LegacyStreamResult{kind, std::move(text)};
}

}  // namespace

LegacyStreamResult DecodeLegacyStream(const LegacyStreamSource& source,
                                      std::vector<std::string>& columns,
                                      const std::function<bool(std::vector<DbValue>&)>& onRow,
                                      int64_t* statedRows) {
  using R = LegacyStreamResult;
  columns.clear();
  Input in(source);
  std::string bytes;
  auto ended = [](Input::Got g) {
    return g == Input::kFailed ? Result(R::kReadFailed) : Result(R::kTruncated);
  };
  Input::Got g = in.Read(bytes, sizeof kMagic);
  if (g != Input::kAll) return ended(g);
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return Result(R::kMalformed, "неизвестный формат");
  bool haveColumns = false;
  int64_t stated = 0, rows = 0;
  std::vector<DbValue> row;
  for (;;) {
    bytes.clear();
    g = in.Read(bytes, 5);
    if (g != Input::kAll) return ended(g);
    const uint8_t tag = static_cast<uint8_t>(bytes[0]);
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
      length |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[1 + i])) << (8 * i);
    if (length > kMaxRecord) return Result(R::kMalformed, "слишком длинная запись");
    if (tag != kColumns && tag != kRow && tag != kStatus)
      return Result(R::kMalformed, "неизвестная запись");
    bytes.clear();
    g = in.Read(bytes, length);
    if (g != Input::kAll)
      return g == Input::kFailed ? Result(R::kReadFailed) : Result(R::kTruncated);
    Payload p(bytes);
    if (tag == kColumns) {
      uint32_t n;
      if (haveColumns || !p.U32(n) || n == 0 || n > kMaxColumns)
        return Result(R::kMalformed, "неверный список столбцов");
      std::vector<std::string> names(n);
      for (std::string& name : names)
        if (!p.Text(name)) return Result(R::kMalformed, "неверный список столбцов");
      uint64_t count;
      if (!p.U64(count) || !p.Done() || static_cast<int64_t>(count) < 0)
        return Result(R::kMalformed, "неверный список столбцов");
      columns = std::move(names);
      stated = static_cast<int64_t>(count);
      if (statedRows) *statedRows = stated;
      row.assign(columns.size(), DbNull{});
      haveColumns = true;
    } else if (tag == kRow) {
      uint32_t n;
      if (!haveColumns || !p.U32(n) || n != columns.size())
        return Result(R::kMalformed, "неверное число значений записи");
      if (++rows > stated) return Result(R::kMalformed, "записей больше, чем в каталоге");
      for (DbValue& v : row) {
        uint8_t type;
        uint64_t bits;
        if (!p.U8(type)) return Result(R::kMalformed, "неверное значение");
        switch (type) {
          case kNull: v = DbNull{}; break;
          case kInt:
            if (!p.U64(bits)) return Result(R::kMalformed, "неверное значение");
            v = static_cast<int64_t>(bits);
            break;
          case kDouble: {
            if (!p.U64(bits)) return Result(R::kMalformed, "неверное значение");
            double d;
            std::memcpy(&d, &bits, sizeof d);
            v = d;
            break;
          }
          case kText: {
            std::string s;
            if (!p.Text(s)) return Result(R::kMalformed, "неверное значение");
            v = std::move(s);
            break;
          }
          default: return Result(R::kMalformed, "неверное значение");
        }
      }
      if (!p.Done()) return Result(R::kMalformed, "неверное число значений записи");
      if (!onRow(row)) return Result(R::kStopped);
    } else {
      uint8_t code;
      std::string text;
      if (!p.U8(code) || (code != kOk && code != kRefused) || !p.Text(text) || !p.Done())
        return Result(R::kMalformed, "неверное завершение");
      // Nothing may follow the status.
      std::string rest;
      g = in.Read(rest, 1);
      if (g == Input::kFailed) return Result(R::kReadFailed);
      if (g != Input::kEnd) return Result(R::kMalformed, "данные после завершения");
      if (code == kRefused) return Result(R::kRefused, std::move(text));
      if (haveColumns && rows != stated)
        return Result(R::kMalformed, "записей меньше, чем в каталоге");
      return Result(R::kOk, std::move(text));
    }
  }
}

}  // namespace zr3
