#pragma once
// The import of another results file on a worker thread of its own: status
// and window texts, the merge, and the duration message at the end.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app/UserInterface.h"

namespace zr3 {

// "Импорт завершен. Процесс занял hh:mm:ss (чч:мм:сс)" for whole seconds.
std::string ImportDurationText(int64_t seconds);

// "Прочитано записей: 5, добавлено: 2, уже были в файле: 3"
std::string ImportCountsText(int64_t read, int64_t added, int64_t present);

// The static text of the import window (IUserInterface::OnControlText).
constexpr int kImportWindowTextId = 1044;

class ResultsImportWorker {
 public:
  ResultsImportWorker() = default;
  // Withdraws a pending message of the worker (CancelledAnswer) and waits
  // for it to end: the window it would ask may be gone.
  ~ResultsImportWorker();
  ResultsImportWorker(const ResultsImportWorker&) = delete;
  ResultsImportWorker& operator=(const ResultsImportWorker&) = delete;

  // Starts the import of `sourcePath` into the results file at `destPath`.
  // The worker opens its own connection to the destination, so the main
  // window's accessor stays usable meanwhile. `window` gets the status text
  // (OnStatus), the import window's text (OnControlText 1044), progress
  // (OnProgress) and the duration message; `reporter` gets database errors.
  // False when an import is already running.
  bool Start(const std::string& destPath, const std::string& sourcePath, IUserInterface& window,
             IUserInterface* reporter, const std::string& defaultEngineer = {});
  bool IsRunning() const { return running_.load(); }
  // The Jet reader program for legacy files (ResultsMerge::SetLegacyReaderProgram);
  // set before Start.
  void SetLegacyReaderProgram(const std::filesystem::path& program) { legacyReader_ = program; }
  // The "Отмена" button: noted, but the merge is one statement and runs on.
  void Cancel() { cancel_.store(true); }
  bool CancelRequested() const { return cancel_.load(); }
  // Waits for the worker to end (tests, program end).
  void Join();
  // Result of the last finished import.
  bool LastResult() const { return lastResult_.load(); }
  // Rows read, added and already present in the last successful import.
  int64_t Read() const { return read_.load(); }
  int64_t Added() const { return added_.load(); }
  int64_t Present() const { return present_.load(); }

 private:
  void Run(std::string destPath, std::string sourcePath, IUserInterface* window,
           IUserInterface* reporter, std::string defaultEngineer);
  int Ask(IUserInterface* window, const std::string& text, const char* caption, unsigned style);
  CancellationSource questions_;
  std::filesystem::path legacyReader_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> lastResult_{false};
  std::atomic<int64_t> read_{0}, added_{0}, present_{0};
};

}  // namespace zr3
