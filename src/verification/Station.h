#pragma once
// The verification station: the long-lived owner of the heat calculator and
// the ПЛН5 stand, of the production-database connection, and of the run in
// progress. A front end makes one (through the composition root), starts runs
// and stops them; it never waits for one: the outcome arrives as
// IUserInterface::OnRunFinished.
//
// Threads. The front end's thread calls every method here. The calculator's
// worker runs the verification (task 0) and reports through the user
// interface (the run's out-of-range rows, passes, record and report too, all
// before its end). OnRunFinished comes on the worker, as its last call of the run,
// after IsBusy() has turned false. Passport runs are jobs of the station's
// passport worker (StartPassportRun), beside verification runs. The user
// interface must not call back into the station from a notification other
// than Stop, IsBusy, StopPassportRun and PassportRunBusy.
//
// Stop. Each run has one stop token, made by StartRun: the run, the links of
// both devices (which poll it without consuming it) and every question of
// the run answer to it; Stop requests it, and the next run has its own.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ConfigFiles.h"
#include "app/StationSettings.h"
#include "app/UserInterface.h"
#include "device/CHeatMeter.h"
#include "stand/CPln5.h"
#include "verification/PassportWorker.h"
#include "verification/ProductionLink.h"
#include "verification/RunOutcome.h"
#include "verification/VerificationRun.h"

namespace zr3 {

class IClock;
class IHidBackend;

// What the composition root chose for a station.
struct StationConfig {
  // The production database's connection record (Parameters.txt); its enable
  // flag decides whether ConnectProductionDatabase connects.
  ProductionDbConnection productionDb;
  // Minutes between attempts to send the queue while the server is away.
  unsigned productionRetryMinutes = 5;
  // The production database's link of the workstation (one thread, one
  // connection, one queue for every station of a StationSet), which
  // outlives the station; nullptr: the station makes its own from the two
  // above.
  ProductionLink* sharedProduction = nullptr;
  // The calculator's HID backend; nullptr: the process default (hidapi).
  IHidBackend* hidBackend = nullptr;
  // Which station this is: its name (in its messages), its calculator (by
  // HID path or USB port, or serial; none: the first found) and its stand
  // port (> 0: every run of the station uses it, whatever its settings say;
  // -1: the run's settings decide). The default is station 1 as a
  // settings.ini without station sections describes it.
  StationSettings identity;
  // The workstation's other stations: their calculators are never taken here.
  std::vector<StationSettings> otherStations;
  // The stand's port number -> device path; empty: settings.ini [Settings\Ports].
  std::function<std::string(int)> serialPaths;
  // The clock of the station's workers; nullptr: the process's. Several
  // stations on virtual clocks each have one of their own.
  IClock* clock = nullptr;
};

// What the calculator link of station `own` may take.
HidDeviceChoice StationHidChoice(const StationSettings& own,
                                 const std::vector<StationSettings>& others);

class Station {
 public:
  // Attaches both devices to `ui` (which outlives the station) and starts
  // the calculator's worker.
  Station(IUserInterface& ui, StationConfig config = {});
  // Stop, then the worker ends: a pending question is withdrawn
  // (CancelledAnswer), a running task is aborted at its next wait or read.
  // A run going at that moment still ends with OnRunFinished (completed
  // false) before the destructor returns; a run only queued is dropped, or
  // ends at once as stopped when the worker took it first.
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // The start-up connection of the production database (the window's
  // one-shot timer 1500 ms after start; the console before its first run),
  // made on the production link's worker, then the queue of the results file
  // `resultsPath` is sent. Does nothing when the record is not enabled; an
  // open connection is closed first. A failure shows "Попытка подключения к
  // базе данных: " and each server's text (caption "Информация"). `wait`:
  // returns the outcome when done (console); else at once (window).
  bool ConnectProductionDatabase(bool wait = true, const std::filesystem::path& resultsPath = {});

  // The start-up's whole-file check of the results file, on a worker of the
  // station's own; returns at once. A damaged file is logged and said
  // through the calculator's message operation, and from then on every
  // write into it and every run's check refuses it. A run started meanwhile
  // waits in its own check for this one's finding.
  void CheckResultsFile(const std::filesystem::path& path);

  // Queues task 0 with these settings and a new stop token, and returns at
  // once; false (nothing queued) while a run is queued or going. When the
  // settings name no production database and it is enabled, the station's
  // connection is used.
  bool StartRun(const VerificationSettings& settings);
  // "Стоп": requests the stop token of the run queued or going. Its next
  // wait or link read returns and it takes its failure path; a pending
  // question of either device is answered as cancelled; a run whose task
  // has not begun yet ends at once, having touched nothing. Thread-safe,
  // harmless when idle.
  void Stop();
  // A run is queued or going (until just before OnRunFinished).
  bool IsBusy() const;

  // The passport run as a job on the station's passport worker; returns at
  // once. Its steps come as OnPassportProgress, its end as
  // OnPassportRunFinished. False (nothing started) while one is going.
  bool StartPassportRun(PassportJobSetup job) { return passports_.Start(std::move(job)); }
  // The passport run in hand ends at its next device. Never waits.
  void StopPassportRun() { passports_.Stop(); }
  bool PassportRunBusy() const { return passports_.IsBusy(); }

  const StationSettings& Identity() const { return config_.identity; }
  CHeatMeter& HeatMeter() { return calc_; }
  CPln5& Stand() { return stand_; }
  ProductionLink& Production() { return *link_; }

 private:
  class Relay;
  void RunFinished(int result);

  IUserInterface& ui_;
  StationConfig config_;
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<ProductionLink> ownLink_;
  ProductionLink* link_ = nullptr;  // ownLink_, or the shared one
  mutable std::mutex mutex_;
  bool busy_ = false;
  CancellationSource runStop_;  // the last run's stop (under mutex_)
  CancellationSource closing_;  // requested by the destructor: the start-up check's message
  std::thread checker_;
  std::atomic<bool> checkerDone_{true};
  std::atomic<bool> stopping_{false};
  std::unique_ptr<VerificationRun> run_;
  std::filesystem::path reportPath_;
  PassportWorker passports_{ui_};
  CPln5 stand_;
  // Last: destroyed first, so that its workers have ended before anything
  // they use goes.
  CHeatMeter calc_;
};

}  // namespace zr3
