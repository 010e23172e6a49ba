// IMAGEtoPDFConverter [--limit SECONDS] INPUT OUTPUT.pdf [INPUT OUTPUT.pdf ...]
// One A4 page per image, the image scaled to fit and centred, the page
// turned the way the image is. The image is embedded at its full
// resolution in its own form: 8-bit grey stays 8-bit grey, an 8-bit image
// with a colour table stays indexed, anything else becomes 8-bit RGB; the
// samples are run-length coded and deflated at the fastest level (lossless,
// never JPEG), so the PDF carries every pixel of the passport bitmap.
//
// Each PDF is written beside its target and renamed, so no half-written PDF
// is left. One line per pair on standard output: "ok N" or "error N: reason"
// (N from 1); the reason also goes to standard error. Exit code 0 when every
// PDF was written, 1 when any was not, 2 for a wrong command line. --limit
// is accepted for the same command line as the HTML converter; an image
// that is a regular file is read in bounded time.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include "ConverterOutput.h"
#include "app/SystemErrors.h"

namespace {

// A4 in points.
constexpr double kA4Short = 595.2756;
constexpr double kA4Long = 841.8898;

struct Samples {
  int width = 0, height = 0;
  std::string colourSpace;  // the image's /ColorSpace value
  size_t rowBytes = 0;      // width times the components
  // Each pixel row, top first: into the file's bytes, the decoded image or
  // `own`.
  std::vector<const unsigned char*> rows;
  std::vector<unsigned char> own;
  QImage image;
};

bool IsGreyTable(const QList<QRgb>& table) {
  for (QRgb c : table)
    if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c)) return false;
  return true;
}

// Samples of an 8-bit image with this colour table (padded to 256 entries,
// indices past the table read as black); `row(y)` gives the indices of row y.
template <typename RowOf>
void IndexedSamples(Samples& s, QList<QRgb> table, RowOf row) {
  while (table.size() < 256) table.append(qRgb(0, 0, 0));
  s.rowBytes = static_cast<size_t>(s.width);
  s.rows.resize(static_cast<size_t>(s.height));
  if (!IsGreyTable(table)) {
    std::string hex = "<";
    char b[8];
    for (int i = 0; i < 256; ++i) {
      std::snprintf(b, sizeof b, "%02X%02X%02X", qRed(table[i]), qGreen(table[i]), qBlue(table[i]));
      hex += b;
    }
    s.colourSpace = "[/Indexed /DeviceRGB 255 " + hex + ">]";
    for (int y = 0; y < s.height; ++y) s.rows[y] = row(y);
    return;
  }
  // Grey entries: the sample is the entry's level (the index itself for the
  // usual table of 256 greys).
  s.colourSpace = "/DeviceGray";
  unsigned char level[256];
  bool identity = true;
  for (int i = 0; i < 256; ++i) {
    level[i] = static_cast<unsigned char>(qRed(table[i]));
    identity = identity && level[i] == i;
  }
  if (identity) {
    for (int y = 0; y < s.height; ++y) s.rows[y] = row(y);
    return;
  }
  s.own.resize(s.rowBytes * static_cast<size_t>(s.height));
  for (int y = 0; y < s.height; ++y) {
    const unsigned char* in = row(y);
    unsigned char* out = &s.own[s.rowBytes * y];
    for (size_t x = 0; x < s.rowBytes; ++x) out[x] = level[in[x]];
    s.rows[y] = out;
  }
}

uint32_t U32(const QByteArray& b, int at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const QByteArray& b, int at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// An uncompressed 8-bit Windows bitmap (as passports are saved) is taken
// from the file's bytes as they are; false for any other file.
bool BitmapSamples(const QByteArray& file, Samples& s) {
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return false;
  const uint32_t pixels = U32(file, 10), header = U32(file, 14);
  if (header < 40 || 14 + static_cast<uint64_t>(header) > static_cast<uint64_t>(file.size()))
    return false;
  const int32_t width = static_cast<int32_t>(U32(file, 18));
  const int32_t height = static_cast<int32_t>(U32(file, 22));
  if (U16(file, 26) != 1 || U16(file, 28) != 8 || U32(file, 30) != 0) return false;
  if (width <= 0 || height == 0 || width > 100000 || height < -100000 || height > 100000)
    return false;
  uint32_t colours = U32(file, 46);
  if (colours == 0 || colours > 256) colours = 256;
  const uint64_t tableAt = 14 + static_cast<uint64_t>(header);
  if (tableAt + 4ull * colours > pixels) return false;
  const int rowsCount = height < 0 ? -height : height;
  const uint64_t stride = (static_cast<uint64_t>(width) + 3) / 4 * 4;
  if (pixels + stride * static_cast<uint64_t>(rowsCount) > static_cast<uint64_t>(file.size()))
    return false;
  QList<QRgb> table;
  for (uint32_t i = 0; i < colours; ++i) {
    const auto* c = reinterpret_cast<const unsigned char*>(file.constData()) + tableAt + 4 * i;
    table.append(qRgb(c[2], c[1], c[0]));
  }
  s.width = width;
  s.height = rowsCount;
  const auto* base = reinterpret_cast<const unsigned char*>(file.constData()) + pixels;
  const bool bottomUp = height > 0;
  IndexedSamples(s, table, [&](int y) {
    return base + stride * static_cast<uint64_t>(bottomUp ? rowsCount - 1 - y : y);
  });
  return true;
}

// Any other image, decoded; 8-bit grey and indexed images keep their form.
void DecodedSamples(QImage image, Samples& s) {
  s.width = image.width();
  s.height = image.height();
  if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB)
    image = image.convertToFormat(QImage::Format_Indexed8);
  if (image.format() == QImage::Format_Grayscale8) {
    s.image = image;
    s.colourSpace = "/DeviceGray";
    s.rowBytes = static_cast<size_t>(s.width);
  } else if (image.format() == QImage::Format_Indexed8) {
    s.image = image;
    IndexedSamples(s, image.colorTable(), [&](int y) { return s.image.constScanLine(y); });
    return;
  } else {
    s.image = image.convertToFormat(QImage::Format_RGB888);
    s.colourSpace = "/DeviceRGB";
    s.rowBytes = 3 * static_cast<size_t>(s.width);
  }
  s.rows.resize(static_cast<size_t>(s.height));
  for (int y = 0; y < s.height; ++y) s.rows[y] = s.image.constScanLine(y);
}

// PDF run-length coding of one row: a run of 2..128 equal bytes as
// (257 - length, byte), anything else as (length - 1, bytes).
void RunLength(const unsigned char* p, size_t n, std::string& out) {
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    uint64_t word;
    std::memset(&word, p[i], sizeof word);
    while (run + 8 <= 128 && i + run + 8 <= n && std::memcmp(p + i + run, &word, 8) == 0) run += 8;
    while (run < 128 && i + run < n && p[i + run] == p[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<char>(257 - run));
      out.push_back(static_cast<char>(p[i]));
      i += run;
      continue;
    }
    size_t literal = 1;
    while (literal < 128 && i + literal < n &&
           !(i + literal + 1 < n && p[i + literal] == p[i + literal + 1]))
      ++literal;
    out.push_back(static_cast<char>(literal - 1));
    out.append(reinterpret_cast<const char*>(p + i), literal);
    i += literal;
  }
}

// The samples run-length coded and then deflated at the fastest level:
// both cheap, both lossless, and the pair is smaller than either alone.
bool Encode(const Samples& s, std::string& out) {
  std::string runs;
  runs.reserve(s.rowBytes * s.rows.size() / 8 + 1024);
  for (const unsigned char* row : s.rows) RunLength(row, s.rowBytes, runs);
  runs.push_back(static_cast<char>(128));  // end of data
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&z, static_cast<uLong>(runs.size())));
  z.next_in = reinterpret_cast<unsigned char*>(runs.data());
  z.avail_in = static_cast<uInt>(runs.size());
  z.next_out = reinterpret_cast<unsigned char*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END;
}

std::string Number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.4f", v);
  std::string s = b;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// A text string of the document information: UTF-16BE with its mark.
std::string PdfText(const QString& text) {
  std::string hex = "<FEFF";
  char b[8];
  for (QChar c : text) {
    std::snprintf(b, sizeof b, "%04X", c.unicode());
    hex += b;
  }
  return hex + ">";
}

std::string BuildPdf(const Samples& s, const std::string& deflated, const QString& title) {
  const bool landscape = s.width > s.height;
  const double pageW = landscape ? kA4Long : kA4Short;
  const double pageH = landscape ? kA4Short : kA4Long;
  const double scale = std::min(pageW / s.width, pageH / s.height);
  const double w = s.width * scale, h = s.height * scale;
  const std::string content = "q " + Number(w) + " 0 0 " + Number(h) + " " +
                              Number((pageW - w) / 2) + " " + Number((pageH - h) / 2) +
                              " cm /Im0 Do Q\n";

  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Number(pageW) + " " + Number(pageH) +
         "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>");
  object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  offsets.push_back(pdf.size());
  pdf += "5 0 obj\n<< /Type /XObject /Subtype /Image /Width " + std::to_string(s.width) +
         " /Height " + std::to_string(s.height) + " /ColorSpace " + s.colourSpace +
         " /BitsPerComponent 8 /Filter [/FlateDecode /RunLengthDecode] /Length " +
         std::to_string(deflated.size()) + " >>\nstream\n";
  pdf += deflated;
  pdf += "\nendstream\nendobj\n";
  object("<< /Title " + PdfText(title) +
         " /Creator (IMAGEtoPDFConverter) /Producer (IMAGEtoPDFConverter) >>");

  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t o : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf +=
      "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R /Info 6 0 R >>\n";
  pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The input's bytes; a pipe, a device or a folder is refused without
// waiting on it.
bool ReadInput(const char* path, QByteArray& bytes, std::string& why) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    why = zr3::SystemErrorText(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = zr3::converter::kNotARegularFile;
    return false;
  }
  bytes.resize(static_cast<qsizetype>(st.st_size));
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  ::close(fd);
  bytes.resize(done);
  return true;
}

bool Convert(const char* input, const char* output, std::string& why) {
  QByteArray bytes;
  if (!ReadInput(input, bytes, why)) return false;
  Samples samples;
  if (!BitmapSamples(bytes, samples)) {
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull()) {
      why = "изображение не прочитано (формат не распознан или файл повреждён)";
      return false;
    }
    DecodedSamples(image, samples);
  }
  std::string encoded;
  if (!Encode(samples, encoded)) {
    why = "изображение не удалось сжать";
    return false;
  }
  const std::string pdf =
      BuildPdf(samples, encoded, QFileInfo(QString::fromLocal8Bit(input)).completeBaseName());
  return zr3::converter::WriteOutput(output, pdf, why);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("%s %s\n", "IMAGEtoPDFConverter", ZR3_VERSION);
    return 0;
  }
  // A file-size limit makes a write fail instead of ending the process in
  // the middle of it: the part written is removed.
  ::signal(SIGXFSZ, SIG_IGN);
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--limit") == 0) first = 3;
  const int rest = argc - first;
  if (rest < 2 || rest % 2 != 0) {
    std::fprintf(
        stderr,
        "usage: IMAGEtoPDFConverter [--limit SECONDS] INPUT OUTPUT.pdf [INPUT OUTPUT.pdf ...]\n");
    return 2;
  }
  int failed = 0;
  for (int i = first, n = 1; i < argc; i += 2, ++n) {
    std::string why;
    if (Convert(argv[i], argv[i + 1], why)) {
      std::printf("ok %d\n", n);
    } else {
      ++failed;
      std::fprintf(stderr, "IMAGEtoPDFConverter: %s: %s\n", argv[i], why.c_str());
      std::string line = std::string(argv[i]) + ": " + why;
      for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
      std::printf("error %d: %s\n", n, line.c_str());
    }
    std::fflush(stdout);
  }
  return failed == 0 ? 0 : 1;
}
