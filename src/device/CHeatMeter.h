#pragma once
// The heat calculator connected to the workstation: its link, its protocol
// engine, the two worker threads (queued tasks; service commands), status
// reporting through the user interface, and the device operations. The
// station owns it next to the stand.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ConfigFiles.h"
#include "app/SystemTime.h"
#include "model/DeviceImage.h"
#include "links/ProtocolEngine.h"
#include "devices/CDevice.h"

namespace zr3 {

class IClock;

class CHeatMeter : public CDevice {
 public:
  // Task 0 is the verification run, supplied by the verification module.
  using TaskFunction = std::function<int(CHeatMeter&)>;
  // Called on the main worker after every task, once the busy flag is clear.
  using TaskFinished = std::function<void(uint32_t code, int result)>;

  // Service codes.
  static constexpr uint32_t kServiceAbort = 0;
  static constexpr uint32_t kServiceAbortAndDisconnect = 1;
  static constexpr uint32_t kTaskVerification = 0;

  explicit CHeatMeter(IUserInterface* window = nullptr);
  // Stops both workers: a pending question is withdrawn, a running task is
  // aborted and ends at its next wait or link read.
  ~CHeatMeter() override;

  // --- What the links and the protocol engine call -----------------------
  int SendQueryTo(int retries, int timeoutSec) override;
  // A 1 ms wait on the auto-reset abort event: seeing the abort consumes it.
  bool IsAbortRequested() override { return m_AbortEvent.Wait(1); }
  uint8_t GetAbortFlag() override { return m_AbortFlag.load(); }

  // --- Attachment, queues, workers ---------------------------------------
  // Owner window and mode 0, then both workers start. Call once.
  void Attach(IUserInterface* window);
  // The clock of both workers (set before Attach starts them); nullptr:
  // the process's clock.
  void SetWorkerClock(IClock* clock) { m_WorkerClock = clock; }
  // The function run for task 0. Set before the first task is queued.
  void SetTaskFunction(TaskFunction task);
  void SetTaskFinished(TaskFinished finished);
  int QueueTask(uint32_t code, IUserInterface* notifyWindow);
  int QueueService(uint32_t code);
  int StartMainWorker();
  int StartServiceWorker();
  int Abort();
  // Clean-up after "Стоп": while the abort flag is set the USB layer sends
  // nothing, so a command that must still reach the device (the end of
  // verification) is sent between these two. Suspend clears the flag and
  // the event and returns the old flag; Resume sets the flag again (without
  // the event) when it had been set before or meanwhile.
  uint8_t SuspendAbort();
  void ResumeAbort(uint8_t previous);
  int Disconnect();
  // Waits total ms in steps (through zr3::Clock()), polling the abort; with
  // `show` the countdown goes to the progress text. 1 time ran out, 0 aborted.
  int Wait(uint32_t totalMs, uint32_t stepMs, bool show);

  bool IsBusy() const { return m_Busy.load() != 0; }
  bool IsConnected() const { return m_Connected.load() != 0; }
  bool IsCalibrationUnlocked() const { return m_CalibrUnlocked != 0; }
  uint32_t CurrentTask() const { return m_CurrentTask.load(); }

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
  void MainProcessLoop();
  void ServiceProcessLoop();
  int MainProcess();
  // Log the name, show it as status ("...") and operation text.
  void BeginOperation(const std::string& logName, const std::string& operation);
  // Register read / write of a map region by the engine's variant.
  bool ReadRegion(DeviceImage& img, uint32_t offset, uint32_t length, int attempts,
                  int timeoutSec);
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

  std::atomic<uint8_t> m_AbortFlag{0};
  std::atomic<int> m_Busy{0};
  std::atomic<int> m_Connected{0};
  int m_CalibrUnlocked = 0;

  std::mutex m_MainLock;
  std::condition_variable m_MainCv;
  std::vector<uint32_t> m_MainQueue;
  std::atomic<uint32_t> m_CurrentTask{1};
  IUserInterface* m_NotifyWindow = nullptr;
  TaskFunction m_Task;
  TaskFinished m_TaskFinished;

  std::mutex m_ServiceLock;
  std::condition_variable m_ServiceCv;
  std::vector<uint32_t> m_ServiceQueue;
  uint32_t m_CurrentServiceCode = 2;

  // The service worker waits on this for the busy flag to clear.
  std::mutex m_BusyLock;
  std::condition_variable m_BusyCv;

  std::atomic<bool> m_Stop{false};
  std::thread m_MainThread;
  std::thread m_ServiceThread;
  IClock* m_WorkerClock = nullptr;
};

}  // namespace zr3
