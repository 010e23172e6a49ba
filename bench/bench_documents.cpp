// Time of the documents of a passport run: the passport bitmap and its PDF
// per device, the protocol PDF per record (one document per device, as the
// run makes them, and one document of many records), and the registry
// exporter per 1,000 records. The converters and the exporter are the built
// programs beside this benchmark's build tree.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "app/ChildProcess.h"
#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "device/Modification.h"
#include "export/ArshinExport.h"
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

}  // namespace

int main(int argc, char** argv) {
  // Must come before QGuiApplication is constructed, because Qt chooses its platform plugin there.
  // Offscreen needs no display; a value already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const fs::path binary = ExecutableDir().parent_path();  // bench/ -> build tree
  // The process id keeps two runs at the same time out of each other's folder.
  const fs::path work = fs::temp_directory_path() / ("zr3-bench-documents-" + std::to_string(::getpid()));
  fs::create_directories(work);
  PdfConversion pdf = PdfConversion::FindConverters(binary);
  PassportOptions options;
  options.engineerName = "Кузнецов А.В.";
  options.engineerDate = SystemTime::Make(2021, 5, 12);

  const int devices = 20;
  double drawMs = 0, bitmapMs = 0, passportPdfMs = 0, protocolPdfMs = 0;
  for (int i = 0; i < devices; ++i) {
    // The record is made before t0, so filling and judging it is in none of the figures.
    const ResultsRecord r = Record(21005000 + i);
    // Each time point ends one stage and starts the next, so the four stages adjoin without a gap.
    auto t0 = Clock::now();
    const QImage page = RenderPassport(r, options);
    auto t1 = Clock::now();
    WriteBitmapFile8(work / "p.bmp", page);
    auto t2 = Clock::now();
    pdf.ConvertToPdf(PdfSource::kBitmap, work / "p.bmp", work / "p.pdf");
    auto t3 = Clock::now();
    // This stage covers building the page and writing the HTML as well as converting it, while the
    // passport's drawing and bitmap have figures of their own.
    gWriteTxtFile(work / "r.htm", BuildProtocolDocument({r}, {}, false));
    pdf.ConvertToPdf(PdfSource::kHtml, work / "r.htm", work / "r.pdf");
    auto t4 = Clock::now();
    drawMs += Ms(t0, t1);
    bitmapMs += Ms(t1, t2);
    passportPdfMs += Ms(t2, t3);
    protocolPdfMs += Ms(t3, t4);
  }
  // The sums are divided by the number of devices, so each figure is a mean. Where a converter was
  // not found, its row is still printed, with a note that marks it.
  std::printf("passport drawn:            %8.1f ms per device (%d devices)\n", drawMs / devices, devices);
  std::printf("passport bitmap written:   %8.1f ms per device\n", bitmapMs / devices);
  std::printf("passport PDF (converter):  %8.1f ms per device%s\n", passportPdfMs / devices,
              pdf.ImageConverter().empty() ? "  [IMAGEtoPDFConverter not found]" : "");
  std::printf("protocol PDF (converter):  %8.1f ms per record, one document per device%s\n",
              protocolPdfMs / devices, pdf.HtmlConverter().empty() ? "  [HTMLtoPDFConverter not found]" : "");

  const int records = 200;
  std::vector<ResultsRecord> many;
  // Filled before the clock starts. The 200 records then go through a single ConvertToPdf call, so
  // its fixed cost is shared by all of them, unlike the row above with one call per device.
  for (int i = 0; i < records; ++i) many.push_back(Record(21006000 + i));
  auto t0 = Clock::now();
  gWriteTxtFile(work / "many.htm", BuildProtocolDocument(many, {}, false));
  pdf.ConvertToPdf(PdfSource::kHtml, work / "many.htm", work / "many.pdf");
  std::printf("protocol PDF (converter):  %8.1f ms per record, one document of %d records\n",
              Ms(t0, Clock::now()) / records, records);

  ArshinParameters p;
  ParseArshinParameters(
      "ORGANIZATION_WORK=[ООО Альфа] ORGANIZATION_WORK_CODE=[ВЮА] REGISTER_NUMBER_NEW=[61127-17] "
      "METHODIC_NEW=[МП 2550-0123-2017] MIETA_NUMBER=[3.2.ВЮА.0012.2019] "
      "MI=[Калибратор] MI_TYPENUM=[12345-06] MI_MANUFACTURENUM=[001]\r\n",
      p);
  std::string input;
  for (int i = 0; i < 1000; ++i) {
    ArshinItem item = BuildArshinItem(Record(21007000 + i), p, false, options.engineerDate, "Орлов О.О.");
    // Gives 10000000000 to 10000000999, one number per item. The values do not fit in 32 bits,
    // hence the LL suffix.
    item.stickerNumber = std::to_string(10000000000LL + i);
    input += ArshinInputLine(item, -180);
  }
  // The whole input is built and written before t0 is taken again, so the last figure is for the
  // exporter process alone.
  gWriteTxtFile(work / "input.txt", input);
  const fs::path exporter = FindHelperProgram(binary, kArshinExporterProgram);
  t0 = Clock::now();
  // With no exporter found nothing is started, and the default outcome goes through the same check
  // as a real one.
  const ChildOutcome e = exporter.empty() ? ChildOutcome{}
                                          : RunChildProcess(exporter, {(work / "input.txt").string(),
                                                                       (work / "out.xml").string()});
  // The time is not divided: the input holds exactly 1,000 records.
  std::printf("registry exporter:         %8.1f ms per 1,000 records%s\n", Ms(t0, Clock::now()),
              e.finished && e.exitCode == 0 ? "" : "  [exporter failed or not found]");
  // With an error code given, a failed removal does not throw, and the program still ends with 0.
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
