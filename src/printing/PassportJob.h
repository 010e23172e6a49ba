#pragma once
// The files of one device in a passport run: its passport bitmap and PDF in
// the month folder "PDF/PASSPORTS/yyyy_mm" of the work folder, its protocol
// page and PDF in "PDF/REPORTS/yyyy_mm", named after the device.
#include <filesystem>
#include <string>

#include "storage/ResultsRecord.h"

namespace zr3 {

// Where one device's passport and protocol files go (empty folder: none).
struct PassportJob {
  std::string name;  // "ЗР3-02М N21005678"
  std::filesystem::path passportFolder;
  std::string bitmapName, passportPdfName;
  bool saveBitmap = false;
  std::filesystem::path protocolFolder;
  std::string protocolHtmlName, protocolPdfName;

  std::filesystem::path BitmapPath() const { return passportFolder / bitmapName; }
  std::filesystem::path PassportPdfPath() const { return passportFolder / passportPdfName; }
  std::filesystem::path ProtocolHtmlPath() const { return protocolFolder / protocolHtmlName; }
  std::filesystem::path ProtocolPdfPath() const { return protocolFolder / protocolPdfName; }
};

// "ЗР3-02М N21005678": family designation, model text, serial.
std::string PassportJobName(const ResultsRecord& record);

// The job of a record; the folders asked for are created (a folder that
// cannot be made is found missing later, when its files are written).
PassportJob BuildPassportJob(const ResultsRecord& record, const std::filesystem::path& workFolder,
                             bool passportPdf, bool protocolPdf);

}  // namespace zr3
