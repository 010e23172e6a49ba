#include "device/CHeatMeter.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <exception>

#include "app/Clock.h"
#include "app/Cp1251.h"
#include "app/StringFormat.h"

namespace zr3 {

CHeatMeter::CHeatMeter(IUserInterface* window) : CDevice(false) {
  m_OwnerWindow = window;
  m_ProtocolEngine.SetOwner(this);
}

CHeatMeter::~CHeatMeter() {
  // The running task's stop is requested (a question it waits on is
  // withdrawn), queued tasks are dropped, and the thread ends here, while
  // everything it uses is still there.
  m_Worker.Stop();
  RequestOwnStop();
}

void CHeatMeter::Attach(IUserInterface* window) {
  m_OwnerWindow = window;
  SetMode(0);
  StartMainWorker();
}

void CHeatMeter::SetTaskFunction(TaskFunction task) {
  std::lock_guard<std::mutex> lock(m_TaskLock);
  m_Task = std::move(task);
}

void CHeatMeter::SetTaskFinished(TaskFinished finished) {
  std::lock_guard<std::mutex> lock(m_TaskLock);
  m_TaskFinished = std::move(finished);
}

int CHeatMeter::QueueTask(uint32_t code, IUserInterface* notifyWindow, CancellationSource stop) {
  m_Worker.Queue(code, notifyWindow, std::move(stop));
  return 1;
}

int CHeatMeter::StartMainWorker() {
  m_Worker.Start(m_WorkerClock);
  return 1;
}

int CHeatMeter::Abort() {
  m_Worker.Abort();
  return 1;
}

int CHeatMeter::Disconnect() {
  if (m_StatusFlag) SendStatus("Соединение разорвано...");
  if (m_InfoFlag) SendDeviceInfo("");
  m_Connected = 0;
  const bool ok = m_TransmitChanel.Disconnect();
  // Cleared even when the channel reports a failure; only the return value tells the two cases
  // apart.
  m_TransmitChanel.m_ModemConnected = 0;
  return ok ? 1 : 0;
}

int CHeatMeter::RunTask(uint32_t code, const CancellationToken& stop) {
  // The task's waits, link reads and questions answer to its own stop.
  SetStopToken(stop);
  if (m_StatusFlag) SendBusyLamp(true);
  const int result = MainProcess(code);
  assert(IsBusy());
  ClearStopToken();
  return result;
}

void CHeatMeter::TaskEnded(uint32_t code, int result, IUserInterface* notify) {
  assert(!IsBusy());
  if (m_StatusFlag) SendBusyLamp(false);
  if (result != 0 && notify) notify->OnTaskDone(code);
  TaskFinished finished;
  {
    std::lock_guard<std::mutex> lock(m_TaskLock);
    finished = m_TaskFinished;
  }
  if (finished) finished(code, result);
}

int CHeatMeter::MainProcess(uint32_t code) {
  if (m_StatusFlag) {
    SendProgress("");
    SendStatus("");
    SendOperation("");
  }
  int result = 0;
  TaskFunction task;
  {
    std::lock_guard<std::mutex> lock(m_TaskLock);
    task = m_Task;
  }
  if (IsStopRequested()) {
    // Stopped before it began: nothing of it is done.
    Log("Выполнение прервано пользователем!");
  } else if (code != kTaskVerification || !task) {
    Message("Ошибка выполнения CHeatMeter::MainProcess!", "Ошибка", mb::kExclamation);
  } else {
    // Nothing a task throws may end the worker (or the program): it is the
    // task's failure, reported like one, and the worker takes the next task.
    try {
      result = task(*this);
    } catch (const std::exception& e) {
      result = 0;
      const std::string text =
          std::string("Ошибка выполнения CHeatMeter::MainProcess: ") + e.what();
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
  if (IsStopRequested()) {
    if (result == 0) return 0;
    if (m_StatusFlag) SendStatus("Операция завершена по желанию пользователя!");
  } else if (m_StatusFlag) {
    SendStatus(result ? "Операция успешно завершена!" : "Операция завершена НЕ успешно!");
  }
  return result;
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
      case rd::kFrame: return 1;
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
      case rd::kAborted: Log("Выполнение прервано пользователем!"); return -1;
      case rd::kFailure: Log("Ошибка выполнения при вызове m_TransmitChanel::ReadData!"); return -1;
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
    if (show && m_StatusFlag)
      SendProgress(gFormat("Осталось %.1f сек.", static_cast<double>(remaining) * 0.001));
    remaining -= stepMs;
  }
  return 1;
}

void CHeatMeter::SendProgress(const std::string& text) {
  // Without a window the text is dropped, as in the senders below. They run on the calling thread,
  // so the window must accept calls from the workers.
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
