#include "device/CHeatMeter.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <exception>

#include "app/StringFormat.h"
#include "app/Clock.h"
#include "app/Cp1251.h"

namespace zr3 {

namespace {

// Idle workers look at their queue this often; a queued code wakes them at once.
constexpr auto kIdlePoll = std::chrono::milliseconds(100);
// Abort and disconnect lets a running task end first: up to 1000 x 500 ms.
constexpr auto kBusyPoll = std::chrono::milliseconds(500);
constexpr int kBusyPolls = 1000;

}  // namespace

CHeatMeter::CHeatMeter(IUserInterface* window) : CDevice(false) {
  m_OwnerWindow = window;
  m_ProtocolEngine.SetOwner(this);
}

CHeatMeter::~CHeatMeter() {
  // Stop request instead of killing the threads: a running task sees the
  // abort in its next wait or link read and returns.
  {
    std::lock_guard<std::mutex> lock(m_MainLock);
    m_Stop = true;
  }
  // A worker waiting on a question must not wait for a window that is going.
  CancelQuestions();
  Abort();
  m_MainCv.notify_all();
  m_ServiceCv.notify_all();
  m_BusyCv.notify_all();
  if (m_MainThread.joinable()) m_MainThread.join();
  if (m_ServiceThread.joinable()) m_ServiceThread.join();
  {
    std::lock_guard<std::mutex> lock(m_MainLock);
    m_MainQueue.clear();
  }
  {
    std::lock_guard<std::mutex> lock(m_ServiceLock);
    m_ServiceQueue.clear();
  }
}

void CHeatMeter::Attach(IUserInterface* window) {
  m_OwnerWindow = window;
  SetMode(0);
  StartMainWorker();
  StartServiceWorker();
}

void CHeatMeter::SetTaskFunction(TaskFunction task) {
  std::lock_guard<std::mutex> lock(m_MainLock);
  m_Task = std::move(task);
}

void CHeatMeter::SetTaskFinished(TaskFinished finished) {
  std::lock_guard<std::mutex> lock(m_MainLock);
  m_TaskFinished = std::move(finished);
}

int CHeatMeter::QueueTask(uint32_t code, IUserInterface* notifyWindow) {
  {
    std::lock_guard<std::mutex> lock(m_MainLock);
    m_NotifyWindow = notifyWindow;
    m_MainQueue.push_back(code);
  }
  m_MainCv.notify_all();
  return 1;
}

int CHeatMeter::QueueService(uint32_t code) {
  {
    std::lock_guard<std::mutex> lock(m_ServiceLock);
    m_ServiceQueue.push_back(code);
  }
  m_ServiceCv.notify_all();
  return 1;
}

int CHeatMeter::StartMainWorker() {
  if (!m_MainThread.joinable()) m_MainThread = std::thread([this] {
      ThreadClockScope clock(m_WorkerClock);
      MainProcessLoop();
    });
  return 1;
}

int CHeatMeter::StartServiceWorker() {
  if (!m_ServiceThread.joinable()) {
    m_ServiceThread = std::thread([this] {
      ThreadClockScope clock(m_WorkerClock);
      ServiceProcessLoop();
    });
  }
  return 1;
}

int CHeatMeter::Abort() {
  m_AbortFlag = 1;
  m_AbortEvent.Set();
  return 1;
}

uint8_t CHeatMeter::SuspendAbort() {
  const uint8_t previous = m_AbortFlag.exchange(0);
  m_AbortEvent.Reset();
  return previous;
}

void CHeatMeter::ResumeAbort(uint8_t previous) {
  if (previous) m_AbortFlag = 1;
}

int CHeatMeter::Disconnect() {
  if (m_StatusFlag) SendStatus("Соединение разорвано...");
  if (m_InfoFlag) SendDeviceInfo("");
  m_Connected = 0;
  const bool ok = m_TransmitChanel.Disconnect();
  m_TransmitChanel.m_ModemConnected = 0;
  return ok ? 1 : 0;
}

void CHeatMeter::MainProcessLoop() {
  while (!m_Stop) {
    uint32_t code = 0;
    IUserInterface* notify = nullptr;
    TaskFinished finished;
    {
      std::unique_lock<std::mutex> lock(m_MainLock);
      // Checked under the lock the destructor sets it under: a task is never
      // taken (and its abort cleared) once the object is going away.
      if (m_Stop) break;
      if (m_MainQueue.empty()) {
        m_MainCv.wait_for(lock, kIdlePoll, [this] { return m_Stop || !m_MainQueue.empty(); });
        continue;
      }
      m_AbortFlag = 0;
      code = m_MainQueue.front();
      m_MainQueue.erase(m_MainQueue.begin());
      m_CurrentTask = code;
      notify = m_NotifyWindow;
      finished = m_TaskFinished;
    }
    // Questions withdrawn by an earlier "Стоп" stay answered; this task's are new.
    RenewQuestions();
    m_Busy = 1;
    if (m_StatusFlag) SendBusyLamp(true);
    const int result = MainProcess();
    {
      std::lock_guard<std::mutex> lock(m_BusyLock);
      m_Busy = 0;
    }
    m_BusyCv.notify_all();
    if (m_StatusFlag) SendBusyLamp(false);
    if (result != 0 && notify) notify->OnTaskDone(code);
    if (finished) finished(code, result);
  }
}

int CHeatMeter::MainProcess() {
  if (m_StatusFlag) {
    SendProgress("");
    SendStatus("");
    SendOperation("");
  }
  // An abort given before the task started must not stop it.
  m_AbortEvent.Reset();
  int result = 0;
  TaskFunction task;
  {
    std::lock_guard<std::mutex> lock(m_MainLock);
    task = m_Task;
  }
  if (m_CurrentTask != kTaskVerification || !task) {
    Message("Ошибка выполнения CHeatMeter::MainProcess!", "Ошибка", mb::kExclamation);
  } else {
    // Nothing a task throws may end the worker (or the program): it is the
    // task's failure, reported like one, and the worker takes the next task.
    try {
      result = task(*this);
    } catch (const std::exception& e) {
      result = 0;
      const std::string text = std::string("Ошибка выполнения CHeatMeter::MainProcess: ") + e.what();
      Log(text);
      Message(text, "Ошибка", mb::kError);
    } catch (...) {
      result = 0;
      const std::string text = "Ошибка выполнения CHeatMeter::MainProcess!";
      Log(text);
      Message(text, "Ошибка", mb::kError);
    }
  }
  if (m_StatusFlag) {
    SendProgress("");
    SendOperation("");
  }
  if (m_AbortFlag) {
    if (result == 0) return 0;
    if (m_StatusFlag) SendStatus("Операция завершена по желанию пользователя!");
  } else if (m_StatusFlag) {
    SendStatus(result ? "Операция успешно завершена!" : "Операция завершена НЕ успешно!");
  }
  return result;
}

void CHeatMeter::ServiceProcessLoop() {
  while (!m_Stop) {
    uint32_t code = 0;
    {
      std::unique_lock<std::mutex> lock(m_ServiceLock);
      if (m_ServiceQueue.empty()) {
        m_ServiceCv.wait_for(lock, kIdlePoll,
                             [this] { return m_Stop || !m_ServiceQueue.empty(); });
        continue;
      }
      code = m_ServiceQueue.front();
      m_ServiceQueue.erase(m_ServiceQueue.begin());
      m_CurrentServiceCode = code;
    }
    if (code == kServiceAbort) {
      Abort();
    } else if (code == kServiceAbortAndDisconnect) {
      if (m_Busy) Abort();
      std::unique_lock<std::mutex> lock(m_BusyLock);
      for (int i = 0; i < kBusyPolls && m_Busy && !m_Stop; ++i) {
        m_BusyCv.wait_for(lock, kBusyPoll, [this] { return !m_Busy || m_Stop; });
      }
      lock.unlock();
      Disconnect();
    } else {
      Message("Ошибка выполнения CHeatMeter::ServiceProcessLoop!", "Ошибка", mb::kExclamation);
    }
  }
}

int CHeatMeter::SendQueryTo(int retries, int timeoutSec) {
  CProtocolEngine& e = m_ProtocolEngine;
  int noAnswer = 0;
  int badFrame = 0;
  for (int k = 0; k < retries; ++k) {
    if (e.m_RequestLength != 0 && !m_TransmitChanel.WriteData(e.m_Request, e.m_RequestLength)) {
      return -1;
    }
    const uint32_t timeoutMs = timeoutSec > 0 ? static_cast<uint32_t>(timeoutSec) * 1000u : 0u;
    const int rc = m_TransmitChanel.ReadData(e.m_Answer, static_cast<uint16_t>(kMaxFrame),
                                             &e.m_AnswerLength, timeoutMs);
    switch (rc) {
      case rd::kFrame:
        return 1;
      case rd::kTimeout:
        if (k < retries - 1) {
          const std::string text = gFormat("Повтор %d", k + 1);
          if (m_StatusFlag) SendProgress(text);
          Log(text);
        }
        ++noAnswer;
        break;
      case rd::kBad:
        Log("Не совпала контрольная сумма!");
        ++badFrame;
        break;
      case rd::kAborted:
        Log("Выполнение прервано пользователем!");
        return -1;
      case rd::kFailure:
        Log("Ошибка выполнения при вызове m_TransmitChanel::ReadData!");
        return -1;
      default: {
        const std::string text = gFormat("Ошибка выполнения CHeatMeter::SendQueryTo (код %d)!", rc);
        Log(text);
        Message(text, "Ошибка", mb::kError);
        return -1;
      }
    }
  }
  if (m_MessageFlag) {
    std::string text;
    if (noAnswer == retries) {
      if (e.m_RequestLength == 0) return 0;
      text = gFormat("Прибор не отвечает на запросы. Выполнено %d попыток!", retries);
    } else if (badFrame == retries) {
      text = gFormat(
          "Несовпадение контрольной суммы ответа недопустимое число раз. Выполнено %d попыток!",
          retries);
    } else {
      text = gFormat("Ошибка выполнения при попытке обращения к прибору. Выполнено %d попыток!",
                    retries);
    }
    Log(text);
    Message(text, "Ошибка", mb::kExclamation);
  }
  return 0;
}

int CHeatMeter::Wait(uint32_t totalMs, uint32_t stepMs, bool show) {
  if (stepMs == 0) stepMs = 1;  // a zero step would divide by zero
  const uint32_t n = totalMs / stepMs + 1;
  uint64_t remaining = static_cast<uint64_t>(n) * stepMs;
  for (uint32_t i = 0; i < n; ++i) {
    if (IsAbortRequested()) {
      Log("Выполнение прервано пользователем!");
      return 0;
    }
    Clock().SleepMs(stepMs);
    if (show && m_StatusFlag) SendProgress(gFormat("Осталось %.1f сек.", static_cast<double>(remaining) * 0.001));
    remaining -= stepMs;
  }
  return 1;
}

void CHeatMeter::SendProgress(const std::string& text) {
  if (m_OwnerWindow) m_OwnerWindow->OnProgress(text);
}
void CHeatMeter::SendStatus(const std::string& text) {
  if (m_OwnerWindow) m_OwnerWindow->OnStatus(text);
}
void CHeatMeter::SendOperation(const std::string& text) {
  if (m_OwnerWindow) m_OwnerWindow->OnOperation(text);
}
void CHeatMeter::SendBusyLamp(bool busy) {
  if (m_OwnerWindow) m_OwnerWindow->OnBusy(busy);
}
void CHeatMeter::SendDeviceInfo(const std::string& text) {
  if (m_OwnerWindow) m_OwnerWindow->OnDeviceInfo(text);
}

}  // namespace zr3
