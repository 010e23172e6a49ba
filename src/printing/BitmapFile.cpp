#include "printing/BitmapFile.h"

#include <cstdint>
#include <string>

#include "app/FileHelpers.h"

namespace zr3 {

namespace {

void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

bool WriteBitmapFile8(const std::filesystem::path& path, const QImage& source) {
  const QImage image = source.format() == QImage::Format_Grayscale8
                           ? source
                           : source.convertToFormat(QImage::Format_Grayscale8);
  if (image.isNull()) return false;
  const uint32_t width = static_cast<uint32_t>(image.width());
  const uint32_t height = static_cast<uint32_t>(image.height());
  const uint32_t stride = (width + 3) & ~3u;
  const uint32_t offset = kBitmapFileHeaderSize + kBitmapInfoHeaderSize + kBitmapColourTableSize;
  const uint32_t pixels = stride * height;

  std::string data;
  data.reserve(offset + pixels);
  data += "BM";
  Put32(data, offset + pixels);
  Put32(data, 0);  // reserved
  Put32(data, offset);
  Put32(data, kBitmapInfoHeaderSize);
  Put32(data, width);
  Put32(data, height);  // positive: bottom-up rows
  Put16(data, 1);       // planes
  Put16(data, 8);       // bits per pixel
  Put32(data, 0);       // no compression
  Put32(data, pixels);
  Put32(data, static_cast<uint32_t>(image.dotsPerMeterX()));
  Put32(data, static_cast<uint32_t>(image.dotsPerMeterY()));
  Put32(data, 256);  // colours used
  Put32(data, 0);    // all important
  for (int i = 0; i < 256; ++i) {
    data += static_cast<char>(i);  // blue, green, red, reserved
    data += static_cast<char>(i);
    data += static_cast<char>(i);
    data += '\0';
  }
  const std::string padding(stride - width, '\0');
  for (int row = static_cast<int>(height) - 1; row >= 0; --row) {
    data.append(reinterpret_cast<const char*>(image.constScanLine(row)), width);
    data += padding;
  }

  // Replaced as a whole: a full disk leaves no cut bitmap behind.
  return WriteFileAtomically(path, data) == 0;
}

}  // namespace zr3
