#pragma once
// Windows bitmap files of drawn passports: 8 bits per pixel with a colour
// table of 256 greys, rows bottom-up, each padded to four bytes.
#include <filesystem>

#include <QImage>

namespace zr3 {

inline constexpr int kBitmapFileHeaderSize = 14;
inline constexpr int kBitmapInfoHeaderSize = 40;
inline constexpr int kBitmapColourTableSize = 256 * 4;

// Writes the image (converted to Grayscale8 when it is not) as file header,
// information header, colour table and pixel rows. False when the file
// could not be written completely (the file is replaced as a whole).
bool WriteBitmapFile8(const std::filesystem::path& path, const QImage& image);

}  // namespace zr3
