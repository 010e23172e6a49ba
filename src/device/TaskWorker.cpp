#include "device/TaskWorker.h"

#include <cassert>
#include <chrono>

#include "app/Clock.h"

namespace zr3 {

namespace {

// The idle worker looks at its queue this often; a queued task wakes it at once.
constexpr auto kIdlePoll = std::chrono::milliseconds(100);

}  // namespace

TaskWorker::~TaskWorker() { Stop(); }

void TaskWorker::Start(IClock* clock) {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_Thread.joinable() || m_Stopping) return;
  m_Thread = std::thread([this, clock] {
    ThreadClockScope scope(clock);
    Loop();
  });
}

void TaskWorker::Queue(uint32_t code, IUserInterface* notify, CancellationSource stop) {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Queue.push_back(Task{code, notify, std::move(stop)});
  }
  m_Cv.notify_all();
}

void TaskWorker::Abort() {
  std::optional<CancellationSource> running;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    running = m_RunningStop;
  }
  // Outside the lock: the withdrawal of a question runs its callbacks here.
  if (running) running->Cancel();
}

void TaskWorker::Stop() {
  // A stop request instead of killing the thread: the running task sees it
  // in its next wait or link read and returns; a question it waits on is
  // withdrawn by it.
  std::optional<CancellationSource> running;
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Stopping = true;
    running = m_RunningStop;
    m_Queue.clear();
    thread = std::move(m_Thread);
  }
  if (running) running->Cancel();
  m_Cv.notify_all();
  if (thread.joinable()) thread.join();
  assert(!m_Busy && !m_RunningStop);
}

void TaskWorker::Loop() {
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(m_Lock);
      // Checked under the lock Stop sets it under: a task is never taken
      // once the worker is going away.
      if (m_Stopping) break;
      if (m_Queue.empty()) {
        m_Cv.wait_for(lock, kIdlePoll, [this] { return m_Stopping || !m_Queue.empty(); });
        continue;
      }
      // One task at a time: the last one has handed back its stop.
      assert(!m_Busy && !m_RunningStop);
      task = std::move(m_Queue.front());
      m_Queue.erase(m_Queue.begin());
      m_CurrentTask = task.code;
      m_RunningStop = task.stop;
      m_Busy = true;
    }
    const int result = m_Runner.RunTask(task.code, task.stop.Token());
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      assert(m_Busy && m_CurrentTask == task.code && m_RunningStop);
      m_RunningStop.reset();
      m_Busy = false;
    }
    m_Runner.TaskEnded(task.code, result, task.notify);
  }
}

}  // namespace zr3
