#pragma once
// Windows-1251 <-> UTF-8. Text inside the program is UTF-8; every file, page,
// database connection and child-process input is Windows-1251, converted at
// that boundary with these functions. Limits "in characters" count code
// points, never UTF-8 bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace zr3::cp1251 {

// Decodes Windows-1251 bytes. Every byte maps to exactly one code point
// (the unassigned 0x98 maps to U+0098 so that decoding is lossless).
std::string ToUtf8(std::string_view bytes);

// Encodes UTF-8 text. A character Windows-1251 cannot hold, or a malformed
// UTF-8 sequence, becomes '?', as the Windows converter does by default.
std::string FromUtf8(std::string_view utf8);

// True when FromUtf8 would lose nothing.
bool IsRepresentable(std::string_view utf8);

// Why the text cannot be written as it stands: "символ «é» (U+00E9) нельзя
// записать в кодировке Windows-1251", naming the first such character;
// empty when FromUtf8 loses nothing. Text typed by the operator is refused
// with it instead of ending up as '?' in a protocol, an export or a database.
std::string RefusalText(std::string_view utf8);
inline constexpr const char* kRefusalFormat =
    "символ «%s» (U+%04X) нельзя записать в кодировке Windows-1251";

// Encodes one code point; returns -1 when Windows-1251 has no byte for it.
int EncodeCodePoint(char32_t cp);
char32_t DecodeByte(unsigned char b);

// Number of characters (code points) in UTF-8 text; a malformed byte counts as one.
std::size_t CharCount(std::string_view utf8);

// The first maxChars characters of UTF-8 text, never splitting a character.
std::string TruncateChars(std::string_view utf8, std::size_t maxChars);

}  // namespace zr3::cp1251
