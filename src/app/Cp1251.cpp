#include "app/Cp1251.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zr3::cp1251 {
namespace {

// Code points of bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// The first byte marks the length and each later one carries six bits: U+0410 becomes 0xD0 0x90.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads one code point at pos and advances pos. A malformed sequence yields
// U+FFFD and consumes one byte.
char32_t NextCodePoint(std::string_view s, std::size_t& pos) {
  // The caller must make sure that pos is below s.size(); it is not checked here.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // This test must come before the loop, which reads s[pos + i] without a bound check.
  if (pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // The minimum for each length refuses overlong forms: 0xC1 0x81 would decode to 0x41, which is
  // below 0x80. Surrogates and values past U+10FFFF are refused as well. As just one byte is
  // consumed, the continuation bytes left behind each yield a U+FFFD of their own.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += len;
  return cp;
}

}  // namespace

char32_t DecodeByte(unsigned char b) {
  if (b < 0x80) return b;
  if (b >= 0xC0) return 0x0410 + (b - 0xC0);
  return kHigh[b - 0x80];
}

int EncodeCodePoint(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(0xC0 + (cp - 0x0410));
  // The position in the table gives the byte: U+0401 stands at index 40, so it encodes as 0xA8.
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == cp) return static_cast<int>(0x80 + i);
  }
  return -1;
}

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  // Two bytes each is enough for Cyrillic letters; signs such as U+20AC take three, and the string
  // then grows if needed.
  out.reserve(bytes.size() * 2);
  for (char c : bytes) AppendUtf8(out, DecodeByte(static_cast<unsigned char>(c)));
  return out;
}

std::string FromUtf8(std::string_view utf8) {
  // Never longer than the input: every code point becomes one byte.
  std::string out(utf8.size(), '\0');
  char* o = out.data();
  const char* const begin = utf8.data();
  const char* const end = begin + utf8.size();
  const char* p = begin;
  while (p < end) {
    // Pages are mostly ASCII: copy it eight bytes at a time.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      // The mask tests the top bit of eight bytes at once, in any byte order. One non-ASCII byte
      // sends the word to the code below, which takes a single character before the fast copy is
      // tried again.
      if (word & 0x8080808080808080ull) break;
      std::memcpy(o, p, 8);
      o += 8;
      p += 8;
    }
    if (p == end) break;
    const auto b0 = static_cast<unsigned char>(*p);
    if (b0 < 0x80) {
      *o++ = *p++;
      continue;
    }
    // The Cyrillic letters А..я, two bytes each, straight to 0xC0..0xFF.
    if ((b0 == 0xD0 || b0 == 0xD1) && end - p >= 2) {
      const auto b1 = static_cast<unsigned char>(p[1]);
      // These two lead bytes cover U+0400..U+047F, more than the letters from А to я, so Ё, for
      // one, falls through to the table search.
      const char32_t cp = (static_cast<char32_t>(b0 & 0x1F) << 6) | (b1 & 0x3F);
      if ((b1 & 0xC0) == 0x80 && cp >= 0x0410 && cp <= 0x044F) {
        *o++ = static_cast<char>(0xC0 + (cp - 0x0410));
        p += 2;
        continue;
      }
    }
    // NextCodePoint works with an offset and moves it by at least one byte, so p, rebuilt from it,
    // advances too and the loop ends.
    std::size_t pos = static_cast<std::size_t>(p - begin);
    const int b = EncodeCodePoint(NextCodePoint(utf8, pos));
    *o++ = b < 0 ? '?' : static_cast<char>(b);
    p = begin + pos;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

bool IsRepresentable(std::string_view utf8) {
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // A malformed byte fails here as well, since U+FFFD has no place in the table.
    if (EncodeCodePoint(NextCodePoint(utf8, pos)) < 0) return false;
  }
  return true;
}

std::string RefusalText(std::string_view utf8) {
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::size_t start = pos;
    const char32_t cp = NextCodePoint(utf8, pos);
    if (EncodeCodePoint(cp) >= 0) continue;
    std::string shown;
    if (cp == 0xFFFD && !(pos - start == 3 && utf8.substr(start, 3) == "\xEF\xBF\xBD"))
      shown = "\xEF\xBF\xBD";  // a malformed byte shows as the replacement mark
    else
      shown = std::string(utf8.substr(start, pos - start));
    char text[160];
    std::snprintf(text, sizeof text, kRefusalFormat, shown.c_str(), static_cast<unsigned>(cp));
    return text;
  }
  return {};
}

std::size_t CharCount(std::string_view utf8) {
  std::size_t n = 0, pos = 0;
  while (pos < utf8.size()) {
    NextCodePoint(utf8, pos);
    ++n;
  }
  return n;
}

std::string TruncateChars(std::string_view utf8, std::size_t maxChars) {
  std::size_t n = 0, pos = 0;
  while (pos < utf8.size() && n < maxChars) {
    NextCodePoint(utf8, pos);
    ++n;
  }
  // Malformed bytes are counted and copied unchanged, not replaced.
  return std::string(utf8.substr(0, pos));
}

}  // namespace zr3::cp1251
