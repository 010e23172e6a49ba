#pragma once
// The heat calculator connected to the workstation: its link, its protocol
// engine, the tasks its worker runs (TaskWorker: the thread and the queue,
// each task with its own stop) with the texts around them, status reporting
// through the user interface, and the device operations (DeviceOperations.cpp).
// The station owns it next to the stand.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/ConfigFiles.h"
#include "app/SystemTime.h"
#include "device/TaskWorker.h"
#include "devices/CDevice.h"
#include "links/ProtocolEngine.h"
#include "model/DeviceImage.h"

namespace zr3 {

class IClock;

class CHeatMeter : public CDevice, private ITaskRunner {
 public:
  // Task 0 is the verification run, supplied by the verification module.
  using TaskFunction = std::function<int(CHeatMeter&)>;
  // Called on the worker after every task, once the busy flag is clear.
  using TaskFinished = std::function<void(uint32_t code, int result)>;

  static constexpr uint32_t kTaskVerification = 0;

  explicit CHeatMeter(IUserInterface* window = nullptr);
  // Stops the worker: the running task's stop is requested (its pending
  // question is withdrawn, it ends at its next wait or link read), and
  // tasks only queued are dropped.
  ~CHeatMeter() override;

  // --- What the links and the protocol engine call -----------------------
  int SendQueryTo(int retries, int timeoutSec) override;

  // --- Attachment, queue, worker -------------------------------------------
  // Owner window and mode 0, then the worker starts. Call once.
  void Attach(IUserInterface* window);
  // The clock of the worker (set before Attach starts it); nullptr: the
  // process's clock.
  void SetWorkerClock(IClock* clock) { m_WorkerClock = clock; }
  // The function run for task 0. Set before the first task is queued.
  void SetTaskFunction(TaskFunction task);
  void SetTaskFinished(TaskFinished finished);
  // Queues a task with its stop: while it runs, the device's stop token is
  // `stop`'s (a run's, made by the station), which Abort requests. A task
  // whose stop was requested before it started is not run.
  int QueueTask(uint32_t code, IUserInterface* notifyWindow,
                CancellationSource stop = CancellationSource());
  int StartMainWorker();
  // "Стоп" of the running task; between tasks it does nothing (the next
  // task has a stop of its own).
  int Abort();
  int Disconnect();
  // Waits total ms in steps (through zr3::Clock()), polling the abort; with
  // `show` the countdown goes to the progress text. 1 time ran out, 0 aborted.
  int Wait(uint32_t totalMs, uint32_t stepMs, bool show);

  bool IsBusy() const { return m_Worker.IsBusy(); }
  bool IsConnected() const { return m_Connected.load() != 0; }
  bool IsCalibrationUnlocked() const { return m_CalibrUnlocked != 0; }
  uint32_t CurrentTask() const { return m_Worker.CurrentTask(); }

  // --- Status senders (nothing happens without an owner window) ----------
  void SendProgress(const std::string& text);
  void SendStatus(const std::string& text);
  void SendOperation(const std::string& text);
  void SendBusyLamp(bool busy);
  void SendDeviceInfo(const std::string& text);

  // --- Device operations (non-zero on success) ---------------------------
  int ReadVersionInfo(DeviceImage& img);
  // Six argument bytes follow the code (zeros when the command has none).
  int WriteServiceCmd(DeviceImage& img, int code, const std::array<uint8_t, 6>& args = {});
  // Commands carrying a date and time: day, month, year - 2000, hour, minute, second.
  int WriteServiceCmd(DeviceImage& img, int code, const SystemTime& at);
  int ReadTuneInfo(DeviceImage& img);
  int ReadNaladka(DeviceImage& img);
  int ReadCalibr(DeviceImage& img);
  // Archive record by date (request block with the archive type at offset 6).
  int ReadArchValues(DeviceImage& img, const RequestBlock& request);
  // Flash record number n (0-based).
  int ReadArchValues(DeviceImage& img, uint16_t flashRecord);
  int ReadAllCurrentValues(DeviceImage& img, const RequestBlock& request);
  // Connects and identifies the calculator; 1 when it may be verified.
  int ConnectAndIdentify(DeviceImage& img);
  // Firmware and hardware words against the accepted list (low 16 bits
  // firmware, high 16 bits hardware); an empty list accepts everything.
  int CheckFirmwareVersion(const DeviceImage& img, const std::vector<uint32_t>& accepted);
  static bool IsFirmwareAccepted(const std::vector<uint32_t>& accepted, uint16_t firmware,
                                 uint16_t hardware);
  static std::string ServiceCommandText(int code);

  // --- Members ------------------------------------------------------------
  CProtocolEngine m_ProtocolEngine;
  // Setting CheckKalibrEnable: refuse a device whose calibration is not locked.
  int m_CheckKalibrEnable = 1;

 private:
  // The worker's calls (on its thread): the task with its stop in force and
  // the busy lamp on, then the lamp off and the task's end announced.
  int RunTask(uint32_t code, const CancellationToken& stop) override;
  void TaskEnded(uint32_t code, int result, IUserInterface* notify) override;
  // Task `code` between its status texts; its result.
  int MainProcess(uint32_t code);
  // Log the name, show it as status ("...") and operation text.
  void BeginOperation(const std::string& logName, const std::string& operation);
  // Register read / write of a map region by the engine's variant.
  bool ReadRegion(DeviceImage& img, uint32_t offset, uint32_t length, int attempts, int timeoutSec);
  bool WriteRegion(DeviceImage& img, uint32_t offset, uint32_t length, int attempts,
                   int timeoutSec);
  // Write then read (variant 0) or one combined request (variant 1).
  bool WriteThenRead(DeviceImage& img, const MapRegion& write, uint32_t readOffset,
                     uint32_t readLength);
  void VariantError(const std::string& operation, bool alsoLog = false);
  bool VariantSupported() const {
    return m_ProtocolEngine.m_Variant == 0 || m_ProtocolEngine.m_Variant == 1;
  }
  int Attempts() const { return m_TransmitChanel.m_Attempts; }
  int AnswerTimeout() const { return m_TransmitChanel.m_AnswerTimeout; }
  // Refusal of a connected device: message ("Информация"), Disconnect, 0.
  int Refuse(const std::string& text);

  std::atomic<int> m_Connected{0};
  int m_CalibrUnlocked = 0;

  std::mutex m_TaskLock;  // the two functions below
  TaskFunction m_Task;
  TaskFinished m_TaskFinished;
  IClock* m_WorkerClock = nullptr;
  // Last: its thread ends (in the destructor) before anything it uses goes.
  TaskWorker m_Worker{*this};
};

}  // namespace zr3
