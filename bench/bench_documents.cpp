// Time of the documents of a passport run: the passport bitmap and its PDF
// per device, the protocol PDF per record (one document per device, and one
// document of many records), the batch of 50 devices as the passport run
// makes it (one converter process per kind) against its references, and the
// registry exporter per 1,000 records. The converters and the exporter are
// the built programs beside this benchmark's build tree.
//
//   bench_documents          all figures
//   bench_documents batch    only the batch of 50
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "app/ChildProcess.h"
#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "export/ArshinExport.h"
#include "model/Modification.h"
#include "printing/BitmapFile.h"
#include "printing/PassportDrawing.h"
#include "reports/Judgement.h"
#include "reports/PdfConversion.h"
#include "reports/Protocol.h"

namespace {

using namespace zr3;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Converts to double milliseconds before the count is taken, so parts of a millisecond are kept.
// The later point goes second; swapped arguments give a negative time.
double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Builds one calculator's record with both archive points filled. The records differ by serial
// number alone, so each device of the run costs the same work.
ResultsRecord Record(uint32_t serial) {
  ResultsRecord r;
  r.version.SetDeviceType(5890);
  r.version.SetModelCode(1);
  r.version.SetPlatformWord(0x0501);
  r.version.SetSerialNumber(serial);
  r.version.SetSoftwareVersion(0x0205);
  r.version.SetSoftwareChecksum(0x1A2B);
  r.printDate = SystemTime::Make(2021, 5, 13, 10, 0);
  r.verifier = "Петров П.П.";
  r.manufacturer = "KELVORAN";
  r.calibrationLength = 294;
  r.calibrationCrc = 0x1234;
  r.extTemperature = 22.5f;
  r.extPressure = 101.3f;
  r.extHumidity = 45.0f;
  // Readings at the window centres, so the device is judged fit and its
  // passport and registry line are the full ones.
  const float t[2][3] = {{66.638f, 64.638f, 65.638f}, {106.441f, 104.441f, 105.441f}};
  const float m[2][3] = {{31.351f, 31.386f, 31.368f}, {30.518f, 30.565f, 30.541f}};
  const float q12[2] = {0.2624f, 0.2578f}, qg[2] = {8.6230f, 13.5033f};
  // Takes the same model code and platform word as r.version above. The loops below get the
  // channel layout from it, so change both places together.
  const ModificationDescriptor d(1, 0x0501);
  for (int point = 1; point <= 2; ++point) {
    // Archive points count from 1, the value tables from 0.
    const int i = point - 1;
    ArchiveRecord& a = r.Archive(point);
    a.SetDp(32.0f);
    for (int k = 0; k < d.HeatInputCount(); ++k) {
      for (int c = 0; c < d.ChannelCount(k); ++c) {
        // Channels are numbered through over the heat inputs, while c alone picks the reading, so
        // every heat input gets the same values. The tables have three columns, so c must stay
        // below 3.
        const int ch = d.FirstChannel(k) + c;
        a.SetT(ch, t[i][c]);
        a.SetV(ch, 32.0f);
        a.SetM(ch, m[i][c]);
      }
      // The third reading serves as Tn. Dt below is the difference of the first two: 66.638 -
      // 64.638 = 2.0 at point 1 and 106.441 - 104.441 = 2.0 at point 2.
      a.SetTn(k, t[i][2]);
      a.SetDt(k, 2.0f);
      a.SetQtv(k, q12[i]);
      a.SetQ12(k, q12[i]);
      a.SetQg(k, qg[i]);
    }
  }
  // An unfit record only draws a warning: it is still returned and measured, but the figures are
  // then not those of a fit device's documents.
  if (!JudgeRecords(r).passed) std::fprintf(stderr, "bench record is judged unfit\n");
  return r;
}

const char* Goal(bool met) { return met ? "goal met" : "goal NOT met"; }

// The batch of 50 devices of a passport run: passport PDFs and protocol PDFs
// each through one converter process, as the run calls them, against the
// same converter program started directly on the same 50 files (the engine
// alone), and the single-file form for comparison. The best of two rounds.
void BatchOf50(PdfConversion& pdf, const fs::path& work, const PassportOptions& options) {
  const int n = 50;
  const fs::path folder = work / "batch";
  fs::create_directories(folder);
  std::vector<PdfJob> passports, protocols;
  for (int i = 0; i < n; ++i) {
    const ResultsRecord r = Record(21008000 + i);
    const fs::path bmp = folder / ("p" + std::to_string(i) + ".bmp");
    const fs::path htm = folder / ("r" + std::to_string(i) + ".htm");
    WriteBitmapFile8(bmp, RenderPassport(r, options));
    gWriteTxtFile(htm, BuildProtocolDocument({r}, {}, false));
    passports.push_back({bmp, folder / ("p" + std::to_string(i) + ".pdf")});
    protocols.push_back({htm, folder / ("r" + std::to_string(i) + ".pdf")});
  }
  auto direct = [&](const fs::path& program, const std::vector<PdfJob>& jobs) {
    std::vector<std::string> args;
    for (const PdfJob& j : jobs) {
      args.push_back(j.source.string());
      args.push_back(j.destination.string() + ".direct.pdf");
    }
    ChildOptions quiet;
    quiet.captureErrors = true;  // the engine talks a lot
    const auto t0 = Clock::now();
    const ChildOutcome r = RunChildProcess(program, args, quiet);
    const double ms = Ms(t0, Clock::now());
    return r.Succeeded() ? ms : -1.0;
  };
  auto batch = [&](PdfSource kind, const std::vector<PdfJob>& jobs, int* failed) {
    const auto t0 = Clock::now();
    const std::vector<PdfResult> results = pdf.ConvertBatch(kind, jobs);
    const double ms = Ms(t0, Clock::now());
    *failed = 0;
    for (const PdfResult& r : results) *failed += !r.ok;
    return ms;
  };
  auto best = [](double a, double b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); };

  if (!pdf.ImageConverter().empty()) {
    int failed = 0, failed2 = 0;
    const double run = std::min(batch(PdfSource::kBitmap, passports, &failed),
                                batch(PdfSource::kBitmap, passports, &failed2));
    const double engine =
        best(direct(pdf.ImageConverter(), passports), direct(pdf.ImageConverter(), passports));
    const auto t0 = Clock::now();
    for (int i = 0; i < 10; ++i)
      pdf.ConvertToPdf(PdfSource::kBitmap, passports[i].source, passports[i].destination);
    const double single = Ms(t0, Clock::now()) / 10;
    std::printf(
        "passport PDFs, batch of %d: %8.1f ms per device (converter alone %.1f ms, one process per "
        "device %.1f ms; goal <= 25 ms: %s)%s\n",
        n, run / n, engine / n, single, Goal(run / n <= 25.0),
        failed + failed2 ? "  [some failed]" : "");
  } else {
    std::printf("passport PDFs, batch of %d:  [IMAGEtoPDFConverter not found]\n", n);
  }
  if (!pdf.HtmlConverter().empty()) {
    int failed = 0, failed2 = 0;
    const double engine =
        best(direct(pdf.HtmlConverter(), protocols), direct(pdf.HtmlConverter(), protocols));
    const double run = std::min(batch(PdfSource::kHtml, protocols, &failed),
                                batch(PdfSource::kHtml, protocols, &failed2));
    std::printf(
        "protocol PDFs, batch of %d: %8.1f ms in all, one engine on the same files %.1f ms: "
        "x%.2f (goal <= x1.2: %s)%s\n",
        n, run, engine, engine > 0 ? run / engine : 0.0, Goal(engine > 0 && run <= 1.2 * engine),
        failed + failed2 ? "  [some failed]" : "");
  } else {
    std::printf("protocol PDFs, batch of %d:  [HTMLtoPDFConverter not found]\n", n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const fs::path binary = ExecutableDir().parent_path();  // bench/ -> build tree
  const fs::path work =
      fs::temp_directory_path() / ("zr3-bench-documents-" + std::to_string(::getpid()));
  fs::create_directories(work);
  PdfConversion pdf = PdfConversion::FindConverters(binary);
  PassportOptions options;
  options.engineerName = "Кузнецов А.В.";
  options.engineerDate = SystemTime::Make(2021, 5, 12);

  const bool batchOnly = argc > 1 && std::string(argv[1]) == "batch";
  if (batchOnly) {
    BatchOf50(pdf, work, options);
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
  }

  const int devices = 20;
  double drawMs = 0, bitmapMs = 0, passportPdfMs = 0, protocolPdfMs = 0;
  for (int i = 0; i < devices; ++i) {
    const ResultsRecord r = Record(21005000 + i);
    auto t0 = Clock::now();
    const QImage page = RenderPassport(r, options);
    auto t1 = Clock::now();
    WriteBitmapFile8(work / "p.bmp", page);
    auto t2 = Clock::now();
    pdf.ConvertToPdf(PdfSource::kBitmap, work / "p.bmp", work / "p.pdf");
    auto t3 = Clock::now();
    gWriteTxtFile(work / "r.htm", BuildProtocolDocument({r}, {}, false));
    pdf.ConvertToPdf(PdfSource::kHtml, work / "r.htm", work / "r.pdf");
    auto t4 = Clock::now();
    drawMs += Ms(t0, t1);
    bitmapMs += Ms(t1, t2);
    passportPdfMs += Ms(t2, t3);
    protocolPdfMs += Ms(t3, t4);
  }
  std::printf("passport drawn:            %8.1f ms per device (%d devices)\n", drawMs / devices,
              devices);
  std::printf("passport bitmap written:   %8.1f ms per device\n", bitmapMs / devices);
  std::printf("passport PDF (converter):  %8.1f ms per device%s\n", passportPdfMs / devices,
              pdf.ImageConverter().empty() ? "  [IMAGEtoPDFConverter not found]" : "");
  std::printf("protocol PDF (converter):  %8.1f ms per record, one document per device%s\n",
              protocolPdfMs / devices,
              pdf.HtmlConverter().empty() ? "  [HTMLtoPDFConverter not found]" : "");

  const int records = 200;
  std::vector<ResultsRecord> many;
  for (int i = 0; i < records; ++i) many.push_back(Record(21006000 + i));
  auto t0 = Clock::now();
  gWriteTxtFile(work / "many.htm", BuildProtocolDocument(many, {}, false));
  pdf.ConvertToPdf(PdfSource::kHtml, work / "many.htm", work / "many.pdf");
  std::printf("protocol PDF (converter):  %8.1f ms per record, one document of %d records\n",
              Ms(t0, Clock::now()) / records, records);

  BatchOf50(pdf, work, options);

  ArshinParameters p;
  ParseArshinParameters(
      "ORGANIZATION_WORK=[ООО Альфа] ORGANIZATION_WORK_CODE=[ВЮА] REGISTER_NUMBER_NEW=[61127-17] "
      "METHODIC_NEW=[МП 2550-0123-2017] MIETA_NUMBER=[3.2.ВЮА.0012.2019] "
      "MI=[Калибратор] MI_TYPENUM=[12345-06] MI_MANUFACTURENUM=[001]\r\n",
      p);
  std::string input;
  for (int i = 0; i < 1000; ++i) {
    ArshinItem item =
        BuildArshinItem(Record(21007000 + i), p, false, options.engineerDate, "Орлов О.О.");
    item.stickerNumber = std::to_string(10000000000LL + i);
    input += ArshinInputLine(item, -180);
  }
  gWriteTxtFile(work / "input.txt", input);
  const fs::path exporter = FindHelperProgram(binary, kArshinExporterProgram);
  t0 = Clock::now();
  const ChildOutcome e =
      exporter.empty()
          ? ChildOutcome{}
          : RunChildProcess(exporter, {(work / "input.txt").string(), (work / "out.xml").string()});
  std::printf("registry exporter:         %8.1f ms per 1,000 records%s\n", Ms(t0, Clock::now()),
              e.finished && e.exitCode == 0 ? "" : "  [exporter failed or not found]");
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
