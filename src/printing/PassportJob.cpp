#include "printing/PassportJob.h"

#include "app/CHeatMeterVestoraApp.h"
#include "app/FileHelpers.h"
#include "app/Identity.h"
#include "app/StringFormat.h"

namespace zr3 {

std::string PassportJobName(const ResultsRecord& record) {
  return gFormat("%s-%s N%.6u", FamilyDesignation(record.DeviceType()).c_str(),
                 ModelText(record.ModelCode(), record.PlatformWord(), false).c_str(),
                 static_cast<unsigned>(record.Serial()));
}

PassportJob BuildPassportJob(const ResultsRecord& record, const std::filesystem::path& workFolder,
                             bool passportPdf, bool protocolPdf) {
  PassportJob job;
  job.name = PassportJobName(record);
  const std::string month = gFormat("%.2d_%.2d", record.printDate.year, record.printDate.month);
  if (passportPdf) {
    job.passportFolder = DocumentFolder(workFolder / "PDF") / "PASSPORTS" / month;
    job.bitmapName = job.name + ".bmp";
    job.passportPdfName = job.name + ".pdf";
    CreateDirectoryPath(job.passportFolder);
    job.saveBitmap = true;
  }
  if (protocolPdf) {
    job.protocolFolder = DocumentFolder(workFolder / "PDF") / "REPORTS" / month;
    job.protocolHtmlName = job.name + ".htm";
    job.protocolPdfName = job.name + ".pdf";
    CreateDirectoryPath(job.protocolFolder);
  }
  return job;
}

}  // namespace zr3
