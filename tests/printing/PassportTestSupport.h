#pragma once
// Records for passport tests and pixel checks of drawn passports.
#include <QImage>
#include <QRect>

#include "app/UserInterface.h"
#include "printing/PassportLayout.h"
#include "reports/RecordBuilder.h"

namespace zr3::test {

inline ResultsRecord PassportRecord(uint32_t serial, uint8_t model = 1,
                                    const std::string& maker = "KELVORAN") {
  ResultsRecord r = RecordBuilder(model, 0x0501).Serial(serial).Maker(maker).PrintDate(2021, 3, 1);
  r.version.SetSoftwareVersion(0x0205);
  r.version.SetSoftwareChecksum(0x1A2B);
  r.calibrationLength = 256;
  r.calibrationCrc = 0x0F3C;
  r.verifier = "Петров П.П.";
  return r;
}

// The same device with t1.1 of the first point far outside its window:
// judged unfit.
inline ResultsRecord UnfitPassportRecord(uint32_t serial, uint8_t model = 1,
                                         const std::string& maker = "KELVORAN") {
  ResultsRecord r = PassportRecord(serial, model, maker);
  r.Archive(1).SetT(0, 99.5f);
  return r;
}

inline PassportOptions Options() {
  PassportOptions o;
  o.engineerName = "Кузнецов А.В.";
  o.engineerDate = SystemTime::Make(2021, 2, 20);
  return o;
}

// Dark pixels of the image inside the rectangle.
inline int InkIn(const QImage& image, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(image.pixel(x, y)) < 160) ++n;
  return n;
}

// Pixels that differ between two images of the same size inside the rectangle.
inline int Differing(const QImage& a, const QImage& b, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) ++n;
  return n;
}

struct RecordingReporterForPrint final : QuietUserInterface {
  std::vector<std::string> messages, log;
  void OnLog(const std::string& line) override {
    log.push_back(line.ends_with("\r\n") ? line.substr(0, line.size() - 2) : line);
  }
  int Ask(const Question& q) override {
    messages.push_back(q.text);
    return mb::kIdOk;
  }
};

}  // namespace zr3::test
