#pragma once
// The calculator's worker cycle: one thread that takes queued tasks one at a
// time, each with its own stop, and keeps the busy flag. What a task is and
// what the operator sees around it belong to the device (CHeatMeter); the
// worker only calls it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/UserInterface.h"

namespace zr3 {

class IClock;

// What the worker calls on the device, all on the worker thread.
class ITaskRunner {
 public:
  virtual ~ITaskRunner() = default;
  // Runs task `code` with `stop` in force, busy; returns its result.
  virtual int RunTask(uint32_t code, const CancellationToken& stop) = 0;
  // After the task, once the busy flag is clear: `notify` is the window
  // the task was queued for.
  virtual void TaskEnded(uint32_t code, int result, IUserInterface* notify) = 0;
};

class TaskWorker {
 public:
  explicit TaskWorker(ITaskRunner& runner) : m_Runner(runner) {}
  // Stop() unless called.
  ~TaskWorker();
  TaskWorker(const TaskWorker&) = delete;
  TaskWorker& operator=(const TaskWorker&) = delete;

  // Starts the thread, on `clock` (ThreadClockScope; nullptr: the
  // process's); harmless when it runs.
  void Start(IClock* clock = nullptr);
  void Queue(uint32_t code, IUserInterface* notify, CancellationSource stop);
  // Requests the stop of the running task; between tasks nothing (the next
  // task has a stop of its own).
  void Abort();
  // The running task's stop is requested and tasks only queued are dropped;
  // returns once the thread has ended. No task is taken after it.
  void Stop();

  bool IsBusy() const { return m_Busy.load(); }
  uint32_t CurrentTask() const { return m_CurrentTask.load(); }

 private:
  struct Task {
    uint32_t code = 0;
    IUserInterface* notify = nullptr;
    CancellationSource stop;
  };
  void Loop();

  ITaskRunner& m_Runner;
  std::mutex m_Lock;
  std::condition_variable m_Cv;
  std::vector<Task> m_Queue;
  // The stop of the task running, under m_Lock; none between tasks.
  std::optional<CancellationSource> m_RunningStop;
  std::atomic<bool> m_Busy{false};
  std::atomic<uint32_t> m_CurrentTask{1};
  bool m_Stopping = false;  // under m_Lock
  std::thread m_Thread;
};

}  // namespace zr3
