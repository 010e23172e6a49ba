#include "app/ProfileStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <system_error>

#include "app/Cp1251.h"
#include "app/FileHelpers.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

// Case folding on Windows-1251 bytes: Latin, Russian and the other Cyrillic
// letters of the code page, so lookups ignore case as the Windows stations do.
constexpr std::array<uint8_t, 256> MakeFoldTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<uint8_t>(c + 32);
  for (int c = 0xC0; c <= 0xDF; ++c) t[c] = static_cast<uint8_t>(c + 32);
  const uint8_t pairs[][2] = {{0xA8, 0xB8}, {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C},
                              {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC},
                              {0xA5, 0xB4}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
  for (const auto& p : pairs) t[p[0]] = p[1];
  return t;
}
constexpr std::array<uint8_t, 256> kFold = MakeFoldTable();

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (kFold[static_cast<uint8_t>(a[i])] != kFold[static_cast<uint8_t>(b[i])]) return false;
  }
  return true;
}

// The file's encoding: Windows-1251 as the Windows stations write it, or
// UTF-8 as a Linux editor saves it (with or without a byte-order mark). Text
// that is valid UTF-8 and holds at least one multi-byte character is taken
// for UTF-8: Russian text in Windows-1251 never is. Writes keep the encoding.
enum class Coding { kCp1251, kUtf8, kUtf8Bom };

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsUtf8WithMultiByte(std::string_view s) {
  bool multi = false;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF)
      n = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      n = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      n = 3;
    else
      return false;
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    multi = true;
    i += n + 1;
  }
  return multi;
}

Coding DetectCoding(std::string_view bytes) {
  if (bytes.substr(0, kBom.size()) == kBom) return Coding::kUtf8Bom;
  return IsUtf8WithMultiByte(bytes) ? Coding::kUtf8 : Coding::kCp1251;
}

// Interface text (UTF-8) as the file holds it, and back.
std::string ToFile(Coding c, std::string_view utf8) {
  return c == Coding::kCp1251 ? cp1251::FromUtf8(utf8) : std::string(utf8);
}
std::string FromFile(Coding c, std::string_view bytes) {
  return c == Coding::kCp1251 ? cp1251::ToUtf8(bytes) : std::string(bytes);
}

// Names compare without case on their Windows-1251 form, whatever the file's encoding.
bool NamesEqual(Coding c, std::string_view fileName, std::string_view wanted) {
  if (c == Coding::kCp1251) return EqualsNoCase(fileName, wanted);
  return EqualsNoCase(cp1251::FromUtf8(fileName), cp1251::FromUtf8(wanted));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

struct Line {
  std::string text;  // without its line ending
  std::string end;   // "\r\n", "\n" or "" (last line without one)
};

enum class Kind { kOther, kSection, kKey };

struct Parsed {
  Kind kind = Kind::kOther;
  std::string_view name;   // section name or key
  std::string_view value;  // key value, trimmed, quotes dropped
};

Parsed ParseLine(std::string_view text) {
  Parsed p;
  std::string_view t = Trim(text);
  if (t.empty() || t.front() == ';') return p;
  if (t.front() == '[') {
    t.remove_prefix(1);
    const size_t close = t.find(']');
    p.kind = Kind::kSection;
    p.name = Trim(close == std::string_view::npos ? t : t.substr(0, close));
    return p;
  }
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return p;
  p.kind = Kind::kKey;
  p.name = Trim(t.substr(0, eq));
  std::string_view v = Trim(t.substr(eq + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  p.value = v;
  return p;
}

std::vector<Line> SplitLines(const std::string& bytes) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t nl = bytes.find('\n', pos);
    Line l;
    if (nl == std::string::npos) {
      l.text = bytes.substr(pos);
      pos = bytes.size();
    } else {
      size_t textEnd = nl;
      if (textEnd > pos && bytes[textEnd - 1] == '\r') --textEnd;
      l.text = bytes.substr(pos, textEnd - pos);
      l.end = bytes.substr(textEnd, nl + 1 - textEnd);
      pos = nl + 1;
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

// Reads the whole file; a missing file is an empty one. False on other errors.
bool ReadAll(const fs::path& path, std::string& out) {
  out.clear();
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (64 << 20)) {
    ::close(fd);
    return false;
  }
  char buf[8192];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

// Replaces the file as a whole (temporary file beside it, then rename).
bool ReplaceFile(const fs::path& path, const std::string& bytes) {
  return WriteFileAtomically(path, bytes) == 0;
}

struct Loaded {
  Coding coding = Coding::kCp1251;
  std::vector<Line> lines;
};

// `known`: the encoding these bytes were written in, or -1.
Loaded Load(const std::string& bytes, int known) {
  Loaded l;
  l.coding = known >= 0 ? static_cast<Coding>(known) : DetectCoding(bytes);
  l.lines = SplitLines(l.coding == Coding::kUtf8Bom ? bytes.substr(kBom.size()) : bytes);
  return l;
}

std::string Join(const std::vector<Line>& lines, Coding coding = Coding::kCp1251) {
  std::string out(coding == Coding::kUtf8Bom ? kBom : std::string_view());
  for (const Line& l : lines) {
    out += l.text;
    out += l.end;
  }
  return out;
}

std::string LineEndingOf(const std::vector<Line>& lines) {
  for (const Line& l : lines) {
    if (!l.end.empty()) return l.end;
  }
  return "\r\n";
}

bool HasLineBreak(std::string_view s) {
  return s.find('\n') != std::string_view::npos || s.find('\r') != std::string_view::npos;
}

// Positions of a section inside the lines: header index and one past its
// last line (the next header or the end). header == npos when not present.
struct SectionSpan {
  size_t header = std::string::npos;
  size_t end = 0;
};

SectionSpan FindSection(const std::vector<Line>& lines, std::string_view name, Coding coding) {
  SectionSpan s;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Parsed p = ParseLine(lines[i].text);
    if (p.kind != Kind::kSection) continue;
    if (s.header != std::string::npos) {
      s.end = i;
      return s;
    }
    if (NamesEqual(coding, p.name, name)) s.header = i;
  }
  s.end = lines.size();
  return s;
}

size_t FindKey(const std::vector<Line>& lines, const SectionSpan& s, std::string_view key,
               Coding coding) {
  if (s.header == std::string::npos) return std::string::npos;
  for (size_t i = s.header + 1; i < s.end; ++i) {
    const Parsed p = ParseLine(lines[i].text);
    if (p.kind == Kind::kKey && NamesEqual(coding, p.name, key)) return i;
  }
  return std::string::npos;
}

// Leading decimal integer with an optional sign, clamped to the int range.
int ParseLeadingInt(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int>(v);
}

}  // namespace

CProfileStore::CProfileStore(std::filesystem::path file) : path_(std::move(file)) {}

bool CProfileStore::Store(std::string bytes, int coding) {
  if (!ReplaceFile(path_, bytes)) return false;
  std::lock_guard<std::mutex> lock(writtenMutex_);
  written_.bytes = std::move(bytes);
  written_.coding = coding;
  return true;
}

int CProfileStore::CodingOfWritten(const std::string& bytes) const {
  std::lock_guard<std::mutex> lock(writtenMutex_);
  return written_.coding >= 0 && bytes == written_.bytes ? written_.coding : -1;
}

void CProfileStore::SetPath(std::filesystem::path file) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = std::move(file);
}

std::filesystem::path CProfileStore::Path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

std::optional<std::string> CProfileStore::Find(std::string_view section,
                                               std::string_view key) const {
  std::string bytes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ReadAll(path_, bytes)) return std::nullopt;
  }
  const Loaded file = Load(bytes, CodingOfWritten(bytes));
  const std::string sec = ToFile(file.coding, section);
  const std::string k = ToFile(file.coding, key);
  const size_t at = FindKey(file.lines, FindSection(file.lines, sec, file.coding), k, file.coding);
  if (at == std::string::npos) return std::nullopt;
  return FromFile(file.coding, ParseLine(file.lines[at].text).value);
}

std::string CProfileStore::GetString(std::string_view section, std::string_view key,
                                     std::string_view def) const {
  std::optional<std::string> v = Find(section, key);
  return v ? *v : std::string(def);
}

int CProfileStore::GetInt(std::string_view section, std::string_view key, int def) const {
  std::optional<std::string> v = Find(section, key);
  if (!v || v->empty()) return def;
  return ParseLeadingInt(*v);
}

bool CProfileStore::GetBinary(std::string_view section, std::string_view key,
                              std::vector<uint8_t>& out) const {
  out.clear();
  std::optional<std::string> v = Find(section, key);
  if (!v) return false;
  return DecodeBinary(*v, out);
}

bool CProfileStore::WriteString(std::string_view section, std::string_view key,
                                std::string_view value) {
  if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
      HasLineBreak(value) || section.find(']') != std::string_view::npos ||
      key.find('=') != std::string_view::npos) {
    return false;
  }
  // Names that would not read back as themselves: blanks around them are
  // trimmed on reading, a key line starting with ';' is a comment and one
  // starting with '[' a section header.
  if (Trim(section) != section || Trim(key) != key || key.front() == ';' || key.front() == '[')
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  std::string bytes;
  if (!ReadAll(path_, bytes)) return false;
  Loaded file = Load(bytes, CodingOfWritten(bytes));
  const Coding coding = file.coding;
  const std::string sec = ToFile(coding, section);
  const std::string k = ToFile(coding, key);
  const std::string val = ToFile(coding, value);
  std::vector<Line>& lines = file.lines;
  const std::string eol = LineEndingOf(lines);
  const SectionSpan s = FindSection(lines, sec, coding);
  if (s.header == std::string::npos) {
    if (!lines.empty()) {
      if (lines.back().end.empty()) lines.back().end = eol;
      if (!Trim(lines.back().text).empty()) lines.push_back({"", eol});
    }
    lines.push_back({"[" + sec + "]", eol});
    lines.push_back({k + "=" + val, eol});
  } else {
    const size_t at = FindKey(lines, s, k, coding);
    if (at != std::string::npos) {
      // Keep the key as the file spells it.
      const std::string_view t = lines[at].text;
      const size_t eq = t.find('=');
      std::string_view name = Trim(t.substr(0, eq));
      lines[at].text = std::string(name) + "=" + val;
    } else {
      // After the section's last key, so trailing blank lines and comments
      // stay where the editor put them.
      size_t insertAt = s.header + 1;
      for (size_t i = s.header + 1; i < s.end; ++i) {
        if (ParseLine(lines[i].text).kind == Kind::kKey) insertAt = i + 1;
      }
      if (lines[insertAt - 1].end.empty()) lines[insertAt - 1].end = eol;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{k + "=" + val, eol});
    }
  }
  return Store(Join(lines, coding), static_cast<int>(coding));
}

bool CProfileStore::WriteInt(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

bool CProfileStore::WriteBinary(std::string_view section, std::string_view key, const uint8_t* data,
                                size_t size) {
  return WriteString(section, key, EncodeBinary(data, size));
}

bool CProfileStore::DeleteKey(std::string_view section, std::string_view key) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string bytes;
  if (!ReadAll(path_, bytes)) return false;
  Loaded file = Load(bytes, CodingOfWritten(bytes));
  std::vector<Line>& lines = file.lines;
  const std::string sec = ToFile(file.coding, section);
  const std::string k = ToFile(file.coding, key);
  // A hand-edited file may repeat the key: the next one would be read in its
  // place, so every one goes.
  bool found = false;
  for (size_t at; (at = FindKey(lines, FindSection(lines, sec, file.coding), k, file.coding)) !=
                  std::string::npos;) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
    found = true;
  }
  if (!found) return true;
  return Store(Join(lines, file.coding), static_cast<int>(file.coding));
}

bool CProfileStore::DeleteSection(std::string_view section) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string bytes;
  if (!ReadAll(path_, bytes)) return false;
  Loaded file = Load(bytes, CodingOfWritten(bytes));
  std::vector<Line>& lines = file.lines;
  const std::string sec = ToFile(file.coding, section);
  // Likewise every repetition of the section.
  bool found = false;
  for (SectionSpan s; (s = FindSection(lines, sec, file.coding)).header != std::string::npos;) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(s.header),
                lines.begin() + static_cast<std::ptrdiff_t>(s.end));
    found = true;
  }
  if (!found) return true;
  return Store(Join(lines, file.coding), static_cast<int>(file.coding));
}

// Binary values are hex text: two upper-case digits per byte, high nibble first.
std::string CProfileStore::EncodeBinary(const uint8_t* data, size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 0x0F];
  }
  return text;
}

bool CProfileStore::DecodeBinary(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  if (text.empty() || text.size() % 2 != 0) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]);
    const int lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<uint8_t>((hi << 4) | lo));
  }
  out = std::move(bytes);
  return true;
}

CProfileStore& AppProfile() {
  static CProfileStore store;
  return store;
}

}  // namespace zr3
