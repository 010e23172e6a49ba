// The import worker: the merge on a thread of its own.
#include "storage/ResultsImport.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "app/Clock.h"
#include "storage/LegacyMdbReader.h"
#include "storage/ResultsMerge.h"

namespace zr3 {

using namespace results;


std::string ImportDurationText(int64_t s) {
  if (s < 0) s = 0;
  char buf[128];
  std::snprintf(buf, sizeof buf, "Импорт завершен. Процесс занял %.2d:%.2d:%.2d (чч:мм:сс)",
                static_cast<int>(s / 3600 - (s / 86400) * 24),
                static_cast<int>(s / 60 - (s / 3600) * 60), static_cast<int>(s % 60));
  return buf;
}

std::string ImportCountsText(int64_t read, int64_t added, int64_t present) {
  return "Прочитано записей: " + std::to_string(read) + ", добавлено: " + std::to_string(added) +
         ", уже были в файле: " + std::to_string(present);
}


// ---------------------------------------------------------------------------

ResultsImportWorker::~ResultsImportWorker() {
  questions_.Cancel();
  Join();
}

int ResultsImportWorker::Ask(IUserInterface* window, const std::string& text, const char* caption,
                             unsigned style) {
  return window->Ask(Question{text, caption, style, questions_.Token()});
}

void ResultsImportWorker::Join() {
  if (thread_.joinable()) thread_.join();
}

bool ResultsImportWorker::Start(const std::string& destPath, const std::string& sourcePath,
                                IUserInterface& window, IUserInterface* reporter,
                                const std::string& defaultEngineer) {
  if (running_.exchange(true)) return false;
  Join();
  cancel_.store(false);
  questions_ = CancellationSource();  // this import's questions; the last one's stay withdrawn
  read_.store(0);
  added_.store(0);
  present_.store(0);
  thread_ = std::thread(&ResultsImportWorker::Run, this, destPath, sourcePath, &window, reporter,
                        defaultEngineer);
  return true;
}

void ResultsImportWorker::Run(std::string destPath, std::string sourcePath, IUserInterface* window,
                              IUserInterface* reporter, std::string defaultEngineer) {
  const uint64_t startMs = Clock().TickMs();
  window->OnStatus("Выполняется импорт данных...");
  window->OnControlText(kImportWindowTextId, "Выполняется импорт данных...");
  bool ok = false;
  try {
    ResultsFile db;
    if (!defaultEngineer.empty()) db.SetDefaultEngineer(defaultEngineer);
    ResultsMerge merge(db);
    merge.SetLegacyReaderProgram(legacyReader_);
    if (ResultsFile::IsTrainingFile(sourcePath) && !ResultsFile::IsTrainingFile(destPath)) {
      // Training records never join the real archive.
      Ask(window,
          "Файл " + sourcePath +
              " — файл учебного режима: его записи в файл результатов не добавляются.",
          kCaptionInformation, mb::kExclamation);
    } else if (db.Open(destPath, false, reporter)) {
      ok = merge.MergeResults(sourcePath, reporter, [&](int64_t done, int64_t total) {
        window->OnProgress("Прочитано записей: " + std::to_string(done) + " из " +
                           std::to_string(total));
      });
      if (ok) {
        const ResultsMerge::MergeCounts& c = merge.LastMergeCounts();
        read_.store(c.read);
        added_.store(c.added);
        present_.store(c.present);
        window->OnLog(ImportCountsText(c.read, c.added, c.present) + "\r\n");
      }
    }
  } catch (const std::exception& e) {
    // Nothing may leave the thread; the import step ends with its message.
    Ask(window, e.what(), kCaptionError, mb::kExclamation);
  }
  lastResult_.store(ok);
  running_.store(false);
  window->OnStatus("Импорт завершен...");
  const int64_t seconds = static_cast<int64_t>((Clock().TickMs() - startMs) / 1000);
  Ask(window, ImportDurationText(seconds), kCaptionInformation, mb::kInformation);
}

}  // namespace zr3
