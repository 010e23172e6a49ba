// The passport run as the station's job: Start returns while the job waits
// on its message, every device's step is announced in order, the end comes
// as one notification after the station took it off its books, printing
// happens on the job's own thread, and a stop ends the run before the next
// device with every device left unfinished named.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QPrinter>

#include "export/ArshinParameters.h"
#include "printing/PassportTestSupport.h"
#include "storage/ResultsQuery.h"
#include "support/ProcessRun.h"
#include "support/TestSupport.h"
#include "verification/PassportWorker.h"
#include "verification/Station.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

// The front end: records the steps and the end; holds the job's messages
// until told to answer when `hold` is set.
class PassportWindow final : public IUserInterface {
 public:
  void OnLog(const std::string& line) override {
    Add([&] { logs.push_back(line); });
  }
  void OnProgress(const std::string&) override {}
  void OnStatus(const std::string&) override {}
  void OnOperation(const std::string&) override {}
  void OnBusy(bool) override {}
  void OnDeviceInfo(const std::string&) override {}
  void OnPassportProgress(const PassportProgress& p) override {
    Add([&] { steps.push_back(PassportProgressText(p)); });
    if (onStep) onStep(p);
  }
  void OnPassportRunFinished(const PassportRunOutcome& o) override {
    const bool busy = station && station->PassportRunBusy();
    Add([&] {
      outcome = o;
      busyAtEnd = busy;
      ++finished;
    });
  }
  int Ask(const Question& q) override {
    Add([&] { messages.push_back(q.text); });
    if (!hold) return mb::kIdOk;
    auto pending = std::make_shared<PendingAnswer>(q);
    Add([&] { open = pending; });
    const int answer = pending->Wait();
    Add([&] { open.reset(); });
    return answer;
  }

  template <class P>
  bool WaitFor(P done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), done);
  }
  void Answer(int id) {
    std::shared_ptr<PendingAnswer> p;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      p = open;
    }
    if (p) p->Answer(id);
  }

  Station* station = nullptr;
  bool hold = false;
  std::function<void(const PassportProgress&)> onStep;
  // Read after WaitFor, or under it.
  std::vector<std::string> steps, messages, logs;
  std::shared_ptr<PendingAnswer> open;
  PassportRunOutcome outcome;
  bool busyAtEnd = true;
  int finished = 0;

 private:
  template <class F>
  void Add(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    f();
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
};

class PassportJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(ResultsFile::CreateFromTemplate(dir_ / "PDB.sqlite", error)) << error;
    ResultsStore db;
    ASSERT_TRUE(db.File().Open((dir_ / "PDB.sqlite").string(), false, nullptr));
    for (ResultsRecord r :
         {test::PassportRecord(21005678), test::PassportRecord(21005679, 1, "VUD")}) {
      r.printDate = SystemTime::Make(2021, 12, 7, 10, 30);
      r.date = r.printDate;
      ASSERT_TRUE(db.WriteResult(r, nullptr, false));
    }
    window_.station = &station_;
  }

  // Both devices and one without results, drawn for their bitmaps, each
  // passport into a PDF.
  PassportJobSetup Job() {
    PassportJobSetup job;
    job.request.serials = {21005678, 404, 21005679};
    job.request.options = test::Options();
    job.request.passportPdf = true;
    job.env.workFolder = dir_.path();
    job.env.drawWithoutPrinter = true;
    job.resultsPath = dir_ / "PDB.sqlite";
    job.pdf = PdfConversion::FindConverters(ZR3_BINARY_DIR);
    return job;
  }

  std::vector<std::string> Failures() const {
    std::vector<std::string> out;
    for (const PassportRunFailure& f : window_.outcome.failures)
      out.push_back(PassportRunFailureText(f));
    return out;
  }

  test::TempDir dir_;
  PassportWindow window_;
  Station station_{window_};
};

TEST_F(PassportJobTest, StartReturnsAtOnceAndTheEndComesWithEveryDevicesStep) {
  window_.hold = true;
  ASSERT_TRUE(station_.StartPassportRun(Job()));
  // The job is held by its message about 404; the caller is not.
  ASSERT_TRUE(window_.WaitFor([&] { return window_.open != nullptr; }));
  EXPECT_TRUE(station_.PassportRunBusy());
  EXPECT_EQ(window_.finished, 0);
  EXPECT_FALSE(station_.StartPassportRun(Job()));  // one at a time
  window_.Answer(mb::kIdOk);
  ASSERT_TRUE(window_.WaitFor([&] { return window_.finished == 1; }));
  EXPECT_FALSE(window_.busyAtEnd);
  EXPECT_FALSE(station_.PassportRunBusy());

  EXPECT_EQ(window_.messages,
            std::vector<std::string>{"Для прибора №404 не найдены результаты поверки!"});
  EXPECT_EQ(window_.steps, (std::vector<std::string>{"Прибор №21005678 (1 из 2): рисунок паспорта",
                                                     "Прибор №21005679 (2 из 2): рисунок паспорта",
                                                     "PDF паспортов..."}));
  const PassportRunOutcome& o = window_.outcome;
  EXPECT_TRUE(o.ran);
  EXPECT_FALSE(o.stopped);
  EXPECT_EQ(Failures(), std::vector<std::string>{"прибор №404: не найдены результаты поверки"});
  std::vector<std::string> files;
  for (const PassportRunFile& f : o.files) {
    files.push_back(f.kind + " " + fs::relative(f.path, dir_.path()).string());
    EXPECT_TRUE(fs::is_regular_file(f.path)) << f.path;
  }
  EXPECT_EQ(files, (std::vector<std::string>{"passport PDF/PASSPORTS/2021_12/ЗР3-02М N21005678.bmp",
                                             "passport PDF/PASSPORTS/2021_12/ЗР3-02М N21005679.bmp",
                                             "passport PDF/PASSPORTS/2021_12/ЗР3-02М N21005678.pdf",
                                             "passport PDF/PASSPORTS/2021_12/ЗР3-02М N21005679.pdf",
                                             "register PDF/PASSPORTS/2021_12/register.xls"}));

  // The next job prints on the printer chosen before it, on the job's thread.
  PassportJobSetup job = Job();
  job.request.serials = {21005678, 21005679};
  job.request.passportPdf = false;
  job.env.drawWithoutPrinter = false;
  job.printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  job.printer->setOutputFormat(QPrinter::PdfFormat);
  job.printer->setOutputFileName(QString::fromStdString((dir_ / "printed.pdf").string()));
  window_.hold = false;
  ASSERT_TRUE(station_.StartPassportRun(std::move(job)));
  ASSERT_TRUE(window_.WaitFor([&] { return window_.finished == 2; }));
  EXPECT_TRUE(window_.outcome.Complete()) << ::testing::PrintToString(Failures());
  const std::string info = test::RunTool("pdfinfo", {(dir_ / "printed.pdf").string()}).out;
  const size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  EXPECT_EQ(std::stoi(info.substr(pages + 6)), 2);
}

TEST_F(PassportJobTest, StopEndsTheRunBeforeTheNextDevice) {
  struct Case {
    const char* name;
    bool passportPdf;
    std::vector<std::string> files;     // under PDF/PASSPORTS/2021_12
    std::vector<std::string> failures;  // after the one of 404
  };
  const std::string stopped = ": документы созданы не все (остановлено оператором)";
  const Case cases[] = {
      // Only drawn (nothing kept): the first device is done, the second is not.
      {"drawn", false, {}, {"прибор №21005679" + stopped}},
      // PDFs still to come: neither device got all of its documents.
      {"pdfs",
       true,
       {"ЗР3-02М N21005678.bmp"},
       {"прибор №21005678" + stopped, "прибор №21005679" + stopped}},
  };
  int runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "PDF");
    // The operator stops while the first device is drawn.
    window_.onStep = [this](const PassportProgress& p) {
      if (p.device == 1) station_.StopPassportRun();
    };
    PassportJobSetup job = Job();
    job.request.passportPdf = c.passportPdf;
    ASSERT_TRUE(station_.StartPassportRun(std::move(job)));
    ASSERT_TRUE(window_.WaitFor([&] { return window_.finished == runs + 1; }));
    ++runs;
    const PassportRunOutcome& o = window_.outcome;
    EXPECT_TRUE(o.stopped);
    EXPECT_FALSE(o.Complete());
    std::vector<std::string> failures{"прибор №404: не найдены результаты поверки"};
    failures.insert(failures.end(), c.failures.begin(), c.failures.end());
    EXPECT_EQ(Failures(), failures);
    std::vector<std::string> files;
    for (const PassportRunFile& f : o.files)
      files.push_back(fs::relative(f.path, dir_ / "PDF/PASSPORTS/2021_12").string());
    EXPECT_EQ(files, c.files);
    EXPECT_FALSE(fs::exists(dir_ / "PDF/PASSPORTS/2021_12/ЗР3-02М N21005679.bmp"));
    EXPECT_FALSE(fs::exists(dir_ / "PDF/PASSPORTS/2021_12/register.xls"));
  }

  // A stop while the job's message is open withdraws it, and nothing is made.
  window_.onStep = nullptr;
  window_.hold = true;
  fs::remove_all(dir_ / "PDF");
  ASSERT_TRUE(station_.StartPassportRun(Job()));
  ASSERT_TRUE(window_.WaitFor([&] { return window_.open != nullptr; }));
  station_.StopPassportRun();
  ASSERT_TRUE(window_.WaitFor([&] { return window_.finished == runs + 1; }));
  EXPECT_TRUE(window_.outcome.stopped);
  EXPECT_TRUE(window_.outcome.files.empty());
  EXPECT_EQ(Failures().size(), 3u);
  EXPECT_FALSE(fs::exists(dir_ / "PDF/PASSPORTS/2021_12/ЗР3-02М N21005678.bmp"));
}

// The archive search's registry export is a job of the same worker: the
// exporter runs there and its files come with the end.
TEST_F(PassportJobTest, StoredExportRunsAsAJob) {
  ResultsStore db;
  ASSERT_TRUE(db.File().Open((dir_ / "PDB.sqlite").string(), false, nullptr));
  std::vector<ResultsRecord> records;
  ASSERT_TRUE(db.ReadResults(ResultsQuery::All(), records, nullptr));
  ASSERT_EQ(records.size(), 2u);
  const char* stickers[] = {"12345678901", "12345678902"};
  for (size_t i = 0; i < records.size(); ++i) {
    std::string refusal;
    ASSERT_TRUE(db.SetStickerNumber(records[i].index, stickers[i], nullptr, &refusal)) << refusal;
  }
  db.File().Close();

  PassportJobSetup job;
  job.storedExport = records;
  job.resultsPath = dir_ / "PDB.sqlite";
  ParseArshinParameters(
      "ORGANIZATION_WORK=[ООО Альфа] ORGANIZATION_WORK_CODE=[ВЮА]\r\n"
      "REGISTER_NUMBER_OLD=[40312-11] REGISTER_NUMBER_NEW=[61127-17]\r\n"
      "METHODIC_OLD=[МП старая] METHODIC_NEW=[МП новая] MIETA_NUMBER=[3.2.ВЮА.0012.2019]\r\n"
      "METROLOGIST_LASTNAME=[Орлов О.О.]\r\n",
      job.parameters);
  job.env.metrologist = "Орлов О.О.";
  job.env.arshin.exportFolder = dir_ / "ARSHIN";
  job.env.arshin.exporter = fs::path(ZR3_BINARY_DIR) / kArshinExporterProgram;
  ASSERT_TRUE(station_.StartPassportRun(std::move(job)));
  ASSERT_TRUE(window_.WaitFor([&] { return window_.finished == 1; }));
  const PassportRunOutcome& o = window_.outcome;
  EXPECT_EQ(window_.steps, std::vector<std::string>{"выгрузка для ARSHIN..."});
  EXPECT_TRUE(o.arshin.refused.empty());
  ASSERT_FALSE(o.files.empty());
  for (const PassportRunFile& f : o.files) {
    EXPECT_EQ(f.kind, "arshin");
    EXPECT_TRUE(fs::is_regular_file(f.path)) << f.path;
  }
  EXPECT_EQ(o.metrologist, "Орлов О.О.");
}

// The station's destruction stops the job in hand and waits for its end,
// which still comes.
TEST_F(PassportJobTest, DestructionStopsTheJobAndItsEndStillComes) {
  PassportWindow window;
  window.hold = true;
  {
    Station station(window);
    ASSERT_TRUE(station.StartPassportRun(Job()));
    ASSERT_TRUE(window.WaitFor([&] { return window.open != nullptr; }));
  }
  EXPECT_EQ(window.finished, 1);
  EXPECT_TRUE(window.outcome.stopped);
  EXPECT_TRUE(window.outcome.files.empty());
}

}  // namespace
}  // namespace zr3
