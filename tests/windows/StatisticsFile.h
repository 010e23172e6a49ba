#pragma once
// A results file of generated verification records for the statistics
// window: model-1 devices over March 2026, t1 of heat input 1 at point 1
// spread around 0.2 of its range with σ 0.3, a drift upwards over the month,
// M2.2 out on every 30th device, two verifiers taking turns.
#include <filesystem>
#include <random>
#include <string>

#include "reports/Protocol.h"
#include "reports/RecordBuilder.h"
#include "storage/ResultsStore.h"

namespace zr3::test {

inline int WriteStatisticsFile(const std::filesystem::path& folder, int devices) {
  ResultsStore db;
  if (!db.File().OpenAtStartup(folder, nullptr)) return -1;
  const ToleranceRow& row = MainToleranceTable()[0];
  const double centre = (row.lower[0] + row.upper[0]) / 2.0;
  const double half = (row.upper[0] - row.lower[0]) / 2.0;
  std::mt19937 gen(5);
  std::normal_distribution<double> spread(0.0, 0.3);
  for (int i = 0; i < devices; ++i) {
    const double drift = 0.5 * i / devices;
    RecordBuilder b(1, 0x0500);
    b.Serial(26000000 + static_cast<uint32_t>(i))
        .Verifier(i % 3 ? "Петров П.П." : "Сидоров С.С.")
        .Set("t1.1", 1, static_cast<float>(centre + (0.2 + drift + spread(gen)) * half));
    if (i % 30 == 0) b.Set("M2.2", 2, 99.0f);
    ResultsRecord r = b;
    r.printDate = r.date = SystemTime::Make(2026, 3, 1 + i * 28 / devices, 9 + i % 8, i % 60);
    if (!db.WriteResult(r, nullptr, false)) return -1;
  }
  return devices;
}

}  // namespace zr3::test
