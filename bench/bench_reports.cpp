// Time to build protocol pages: one page for one record, and one document of
// 1,000 protocols (the size of a month's passport batch and more), printed.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Cp1251.h"
#include "model/Modification.h"
#include "reports/Protocol.h"

namespace {

using namespace zr3;

// A sound calculator of the given model at the window centres.
ResultsRecord SoundRecord(uint8_t model, uint16_t platform, uint32_t serial) {
  ResultsRecord r;
  r.version.SetDeviceType(5890);
  r.version.SetModelCode(model);
  r.version.SetPlatformWord(platform);
  r.version.SetSerialNumber(serial);
  // The fields are year, month, day of the week, day, hour, minute, second and millisecond:
  // Friday, 18 December 2026, 10:30.
  r.printDate = {2026, 12, 5, 18, 10, 30, 0, 0};
  r.verifier = "Петров П.П.";
  r.manufacturer = "KELVORAN";
  r.calibrationLength = 294;
  r.calibrationCrc = 0x1234;
  const float t[2][3] = {{66.638f, 64.638f, 65.638f}, {106.441f, 104.441f, 105.441f}};
  const float m[2][3] = {{31.351f, 31.386f, 31.368f}, {30.518f, 30.565f, 30.541f}};
  const float q12[2] = {0.2624f, 0.2578f}, qg[2] = {8.6230f, 13.5033f};
  // qtv2 is q12 plus qg at the same point: 0.2624 + 8.6230 = 8.8854 and 0.2578 + 13.5033 =
  // 13.7611. Change the three tables together.
  const float qtv2[2] = {8.8854f, 13.7611f}, p[2] = {0.1f, 1.6f};
  const ModificationDescriptor d(model, platform);
  for (int point = 1; point <= 2; ++point) {
    const int i = point - 1;
    ArchiveRecord& a = r.Archive(point);
    a.SetDp(32.0f);
    for (int k = 0; k < d.HeatInputCount(); ++k) {
      for (int c = 0; c < d.ChannelCount(k); ++c) {
        const int ch = d.FirstChannel(k) + c;
        a.SetT(ch, t[i][c]);
        a.SetV(ch, 32.0f);
        a.SetM(ch, m[i][c]);
        // The pressure goes into the current record of the point; the other readings go into its
        // archive record.
        r.Current(point).SetP(ch, p[i]);
      }
      a.SetTn(k, t[i][2]);
      a.SetDt(k, 2.0f);
      // Heat inputs judged against the second row-12 limits also count Qг.
      const bool second = model == 5 ? k == 0
                                     : model == 2 || model == 3 ||
                                           ((model == 0 || model == 4) && platform >= 0x0500);
      // The sum is used for the first heat input of model 5, for all of models 2 and 3, and for
      // models 0 and 4 from platform 0x0500 on. At point 1, model 0 gets 8.8854 with 0x0500 but
      // 0.2624 with 0x0300.
      a.SetQtv(k, second ? qtv2[i] : q12[i]);
      a.SetQ12(k, q12[i]);
      a.SetQg(k, qg[i]);
    }
  }
  return r;
}

// Calls f once and returns the wall time in seconds. What f produces has to leave through its
// captures, as its return value is dropped.
template <class F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const EquipmentList equipment{{"Установка поверочная ПЛН5, зав. № 0042",
                                 "R: 50...200 Ом\r\nI: 4...20 мА"},
                                {"Термогигрометр ИВА-6", "±2 %"},
                                {"", ""},
                                {"", ""}};
  const ResultsRecord one = SoundRecord(3, 0x0500, 23000417);

  // One page, repeated to get a stable figure.
  const int repeats = 2000;
  size_t bytes = 0;
  const double onePage = Seconds([&] {
    for (int i = 0; i < repeats; ++i) {
      bytes += BuildProtocolDocument({one}, equipment, true).size();
    }
  });
  std::printf("one protocol page (model 3, header): %.1f us per page, %zu bytes\n",
              onePage / repeats * 1e6, bytes / repeats);

  std::vector<ResultsRecord> records;
  const uint8_t models[] = {0, 1, 2, 3, 4, 5};
  for (int i = 0; i < 1000; ++i) {
    records.push_back(SoundRecord(models[i % 6], i % 2 ? 0x0500 : 0x0300, 23000000u + i));
  }
  std::string document;
  int verdict = -1;
  const double thousand =
      Seconds([&] { document = BuildProtocolDocument(records, equipment, true, &verdict); });
  std::string written;
  const double encode = Seconds([&] { written = cp1251::FromUtf8(document); });
  std::printf(
      "document of 1000 protocols: %.1f ms to build, %.1f ms to convert to Windows-1251, "
      "%zu bytes written (verdict of the last %d)\n",
      thousand * 1e3, encode * 1e3, written.size(), verdict);
  // The figure of the goal: the best of a few rounds, built and converted.
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const double s = Seconds([&] {
      written = cp1251::FromUtf8(BuildProtocolDocument(records, equipment, true, &verdict));
    });
    if (s < best) best = s;
  }
  std::printf(
      "protocol document of 1000 records built and converted to Windows-1251: %.1f ms "
      "(goal: at most 50 ms)\n",
      best * 1e3);
  return 0;
}
