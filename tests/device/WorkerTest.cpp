// The device object's worker: queued tasks each with its stop, Abort, final
// status texts, the countdown wait, silent mode.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "DeviceObserverRecorder.h"
#include "app/Clock.h"
#include "device/CHeatMeter.h"
#include "device/TaskWorker.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

using test::RecordingObserver;

// Runs tasks and service commands on the device object's own workers and checks what reaches the
// window as recorded events. A task is set with SetTaskFunction and started with QueueTask; the
// window then sees busy:1, status texts, busy:0 and, for a task that counts as done, done:0 last.
// Device waits run on a virtual clock, so long countdowns need little real time, while the tests
// wait for the workers in real time. Events come from other threads, so a test must wait for the
// right one before it looks at the results.
class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = std::make_unique<CHeatMeter>();
    dev->Attach(&window);
  }
  void TearDown() override { dev.reset(); }  // workers end before the clock goes

  // Queues task 0 and waits until the worker is idle again.
  void RunTask(CHeatMeter::TaskFunction task) {
    dev->SetTaskFunction(std::move(task));
    // Counted before queueing, so that busy:0 from an earlier task is not taken for the end of
    // this one. Waiting for the end also lets tasks refer to the test's local variables.
    const size_t idle = window.Count("busy:0");
    dev->QueueTask(0, &window);
    ASSERT_TRUE(window.WaitFor("busy:0", idle + 1));
  }

  VirtualClock clock;
  ScopedClock scoped{clock};
  RecordingObserver window;
  std::unique_ptr<CHeatMeter> dev;
};

TEST_F(WorkerTest, FinalStatusFollowsResultAndAbort) {
  struct Case {
    int result;
    bool abort;
    const char* status;  // nullptr: no final status
    bool done;
  };
  // An abort does not decide the outcome alone: a task that returns 1 is still announced as done,
  // with the text for a stop by the user, while one that returns 0 gets neither a final text nor
  // an announcement.
  const std::vector<Case> cases = {
      {1, false, "Операция успешно завершена!", true},
      {0, false, "Операция завершена НЕ успешно!", false},
      {1, true, "Операция завершена по желанию пользователя!", true},
      {0, true, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.result << (c.abort ? " aborted" : ""));
    window.Clear();
    RunTask([&](CHeatMeter& d) {
      if (c.abort) d.Abort();
      return c.result;
    });
    // RunTask returns at busy:0, and done:0 comes after it. Without this wait it could be missing
    // from the events below or slip into the next case after Clear.
    if (c.done) {
      ASSERT_TRUE(window.WaitFor("done:0"));
    }
    auto events = window.Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front(), "busy:1");
    if (c.done) {
      EXPECT_EQ(events.back(), "done:0");
      events.pop_back();
    }
    EXPECT_EQ(events.back(), "busy:0");
    const auto status = window.Of("status");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.front(), "");  // cleared when the task starts
    // Without a final text, the empty status from the start of the task remains the last one.
    EXPECT_EQ(status.back(), c.status ? c.status : "");
    EXPECT_EQ(window.Count("done:0"), c.done ? 1u : 0u);
    EXPECT_FALSE(dev->IsBusy());
  }
}

TEST_F(WorkerTest, TaskSeesItselfBusy) {
  std::atomic<bool> busy{false};
  RunTask([&](CHeatMeter& d) {
    busy = d.IsBusy();
    return 1;
  });
  EXPECT_TRUE(busy);
}

TEST_F(WorkerTest, WaitCountsDownAndRunsOut) {
  int result = -1;
  const uint64_t before = clock.SleptMs();
  // The assignment keeps the result for the test and also returns it as the result of the task.
  RunTask([&](CHeatMeter& d) { return result = d.Wait(10000, 500, true); });
  EXPECT_EQ(result, 1);
  const auto progress = window.Of("progress");
  std::vector<std::string> countdown;
  for (const auto& p : progress)
    if (!p.empty()) countdown.push_back(p);
  // The count runs from 10.5 to 0.5 in steps of 0.5, which gives 21 texts. It starts one step
  // above the 10 s asked for, so the whole wait takes 21 × 500 ms = 10.5 s.
  ASSERT_EQ(countdown.size(), 21u);
  EXPECT_EQ(countdown.front(), "Осталось 10.5 сек.");
  EXPECT_EQ(countdown[1], "Осталось 10.0 сек.");
  EXPECT_EQ(countdown.back(), "Осталось 0.5 сек.");
  const uint64_t slept = clock.SleptMs() - before;
  EXPECT_GE(slept, 10500u);
  EXPECT_LT(slept, 10600u);  // 21 steps, plus the 1 ms abort polls
}

TEST_F(WorkerTest, StopAbortsAWaitWithinOneStep) {
  std::atomic<uint64_t> abortedAt{0};
  window.onProgress = [&](const std::string& t) {
    if (t == "Осталось 10.5 сек." && abortedAt == 0) {
      abortedAt = clock.SleptMs();
      // "Стоп" comes from another thread than the task's.
      std::thread stop([&] { dev->Abort(); });
      stop.join();
    }
  };
  int result = -1;
  uint64_t end = 0;
  RunTask([&](CHeatMeter& d) {
    result = d.Wait(10000, 500, true);
    end = clock.SleptMs();
    return 1;
  });
  EXPECT_EQ(result, 0);
  ASSERT_NE(abortedAt.load(), 0u);
  EXPECT_LE(end - abortedAt, 500u);
  EXPECT_EQ(window.Of("status").back(), "Операция завершена по желанию пользователя!");
  EXPECT_EQ(window.Count("log:Выполнение прервано пользователем!\r\n"), 1u);
}

TEST_F(WorkerTest, AbortWhileIdleDoesNotStopTheNextTask) {
  // No task is running, so this request must have lost its effect when the next one starts;
  // otherwise Wait would return 0.
  dev->Abort();
  int result = -1;
  RunTask([&](CHeatMeter& d) { return result = d.Wait(2000, 500, false); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(window.Of("status").back(), "Операция успешно завершена!");
}

TEST_F(WorkerTest, QueuedTasksRunOneAfterTheOther) {
  std::atomic<int> active{0}, maxActive{0}, runs{0};
  dev->SetTaskFunction([&](CHeatMeter& d) {
    maxActive = std::max(maxActive.load(), ++active);
    d.Wait(3000, 500, false);
    ++runs;
    --active;
    return 1;
  });
  dev->QueueTask(0, &window);
  dev->QueueTask(0, &window);
  ASSERT_TRUE(window.WaitFor("done:0", 2));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(maxActive, 1);
  // Each run is framed by its own busy on / off.
  std::vector<std::string> busy;
  for (const auto& e : window.Events())
    if (e.rfind("busy:", 0) == 0 || e.rfind("done:", 0) == 0) busy.push_back(e);
  EXPECT_EQ(busy,
            (std::vector<std::string>{"busy:1", "busy:0", "done:0", "busy:1", "busy:0", "done:0"}));
}

// What a task throws is that task's failure: reported, and the worker stays
// alive for the next task.
TEST_F(WorkerTest, ExceptionInATaskFailsThatTaskAndTheWorkerGoesOn) {
  struct Case {
    const char* name;
    std::function<int(CHeatMeter&)> task;
    const char* message;
  } cases[] = {
      {"standard exception", [](CHeatMeter&) -> int { throw std::runtime_error("нет памяти"); },
       "Ошибка выполнения CHeatMeter::MainProcess: нет памяти"},
      {"anything else", [](CHeatMeter&) -> int { throw 42; },
       "Ошибка выполнения CHeatMeter::MainProcess!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.Clear();
    RunTask(c.task);
    const auto boxes = window.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].caption, "Ошибка");
    EXPECT_EQ(window.Of("status").back(), "Операция завершена НЕ успешно!");
    EXPECT_EQ(window.Count("done:0"), 0u);
    EXPECT_FALSE(dev->IsBusy());

    window.Clear();
    // A second task on the same worker shows that its thread outlived the exception.
    RunTask([](CHeatMeter&) { return 1; });
    EXPECT_EQ(window.Of("status").back(), "Операция успешно завершена!");
    EXPECT_TRUE(window.WaitFor("done:0"));  // announced after the busy lamp goes off
  }
}

TEST_F(WorkerTest, UnknownTaskCodeIsReportedAndNotAnnounced) {
  dev->SetTaskFunction([](CHeatMeter&) { return 1; });
  // The function set above belongs to task 0, so code 5 must fail and not run it.
  dev->QueueTask(5, &window);
  ASSERT_TRUE(window.WaitFor("busy:0"));
  const auto boxes = window.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Ошибка выполнения CHeatMeter::MainProcess!");
  EXPECT_EQ(boxes[0].caption, "Ошибка");
  EXPECT_EQ(boxes[0].style, mb::kExclamation);
  EXPECT_EQ(window.Count("done:5"), 0u);
  EXPECT_EQ(window.Of("status").back(), "Операция завершена НЕ успешно!");
}

TEST_F(WorkerTest, TaskZeroWithoutVerificationModuleFails) {
  // No task function has been set, so task 0 fails with the same message as an unknown code.
  dev->QueueTask(0, &window);
  ASSERT_TRUE(window.WaitFor("busy:0"));
  ASSERT_EQ(window.Boxes().size(), 1u);
  EXPECT_EQ(window.Boxes()[0].text, "Ошибка выполнения CHeatMeter::MainProcess!");
  EXPECT_EQ(window.Count("done:0"), 0u);
}

// A task whose stop was requested before the worker took it (a "Стоп" right
// after the start) is not run at all, and ends as stopped.
TEST_F(WorkerTest, TaskStoppedBeforeItBeganIsNotRun) {
  std::atomic<bool> ran{false};
  dev->SetTaskFunction([&](CHeatMeter&) {
    ran = true;
    return 1;
  });
  CancellationSource stop;
  stop.Cancel();
  dev->QueueTask(0, &window, stop);
  ASSERT_TRUE(window.WaitFor("busy:0"));
  EXPECT_FALSE(ran);
  EXPECT_EQ(window.Count("log:Выполнение прервано пользователем!\r\n"), 1u);
  EXPECT_TRUE(window.Boxes().empty());
  EXPECT_EQ(window.Of("status").back(), "");  // no final status for a stopped failure
  EXPECT_EQ(window.Count("done:0"), 0u);

  // The next task has its own stop.
  int waited = -1;
  RunTask([&](CHeatMeter& d) { return waited = d.Wait(1000, 500, false); });
  EXPECT_EQ(waited, 1);
  EXPECT_EQ(window.Of("status").back(), "Операция успешно завершена!");
}

// Abort reaches what the task is waiting on: its question is withdrawn, and
// the stop stays requested for the rest of the task (no wait after it runs).
TEST(WorkerStop, AbortWithdrawsTheTasksQuestionAndStaysForItsRest) {
  VirtualClock clock;
  ScopedClock scoped{clock};
  struct Away final : RecordingObserver {
    int Ask(const Question& q) override {
      PendingAnswer pending(q);
      RecordingObserver::Ask(q);
      return pending.Wait();
    }
  } away;
  auto dev = std::make_unique<CHeatMeter>();
  dev->Attach(&away);
  std::atomic<int> answer{0}, waited{-1};
  dev->SetTaskFunction([&](CHeatMeter& d) {
    answer = d.Message("Начать?", "Подтверждение выполнения", mb::kQuestion);
    waited = d.Wait(5000, 500, false);
    return 1;
  });
  dev->QueueTask(0, &away);
  ASSERT_TRUE(away.WaitFor("box:Начать?"));
  dev->Abort();
  ASSERT_TRUE(away.WaitFor("done:0"));
  dev.reset();
  EXPECT_EQ(answer.load(), mb::kIdNo);
  EXPECT_EQ(waited.load(), 0);
  EXPECT_EQ(away.Of("status").back(), "Операция завершена по желанию пользователя!");
}

TEST_F(WorkerTest, SilentModeAnswersEveryQuestionNo) {
  EXPECT_EQ(dev->Message("Вопрос?", "Подтверждение выполнения", mb::kQuestion), mb::kIdYes);
  dev->SetMode(1);
  window.Clear();
  // The silent answer is 0, not the No button's code, so callers should compare with kIdYes.
  EXPECT_EQ(dev->Message("Вопрос?", "Подтверждение выполнения", mb::kQuestion), 0);
  dev->Log("строка");
  dev->SetTaskFunction([](CHeatMeter& d) {
    // Succeeds only if the answer is not Yes, so done:0 below also proves what the question
    // returned inside the worker.
    return d.Message("Начать?", "Подтверждение выполнения", mb::kQuestion) == mb::kIdYes ? 0 : 1;
  });
  dev->QueueTask(0, &window);
  ASSERT_TRUE(window.WaitFor("done:0"));
  // The task-done notice goes to the window that queued the task; nothing else is shown.
  EXPECT_EQ(window.Events(), (std::vector<std::string>{"done:0"}));
}

// The device object is destroyed (the program closes) while its task waits
// on a question nobody answers: the question is withdrawn, the task ends
// and the destructor returns.
TEST(DeviceDestroyedWhileAsking, WithdrawsTheQuestionAndEnds) {
  struct AwayWindow final : RecordingObserver {
    int Ask(const Question& q) override {
      // The pending answer exists before the question is recorded. The test destroys the device as
      // soon as it sees the record, and by then there must be something to withdraw.
      PendingAnswer pending(q);
      RecordingObserver::Ask(q);  // recorded: the test sees it is open
      const int id = pending.Wait();
      answer = id;
      return id;
    }
    std::atomic<int> answer{0};
  } window;
  // Declared after the window, so the window outlives the device and its workers.
  auto dev = std::make_unique<CHeatMeter>();
  dev->Attach(&window);
  std::atomic<int> seen{0};
  dev->SetTaskFunction([&seen](CHeatMeter& d) {
    seen = d.Message("Начать?", "Подтверждение выполнения", mb::kQuestion);
    return 1;
  });
  dev->QueueTask(0, &window);
  ASSERT_TRUE(window.WaitFor("box:Начать?"));
  // The destructor waits for the task to end, so both values can be read right after it. A
  // withdrawn question counts as No.
  dev.reset();
  EXPECT_EQ(window.answer.load(), mb::kIdNo);
  EXPECT_EQ(seen.load(), mb::kIdNo);
}

// The cycle alone: Stop requests the running task's stop, drops what is only
// queued, and returns once the task has ended.
TEST(TaskWorkerCycle, StopEndsTheRunningTaskAndDropsTheQueued) {
  struct Runner final : ITaskRunner {
    int RunTask(uint32_t code, const CancellationToken& stop) override {
      {
        std::lock_guard<std::mutex> lock(mutex);
        started.push_back(code);
      }
      cv.notify_all();
      while (!stop.Wait(10)) {
      }
      return 1;
    }
    void TaskEnded(uint32_t code, int result, IUserInterface*) override {
      std::lock_guard<std::mutex> lock(mutex);
      ended.push_back(code);
      results.push_back(result);
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<uint32_t> started, ended;
    std::vector<int> results;
  } runner;
  TaskWorker worker(runner);
  worker.Start();
  worker.Queue(1, nullptr, CancellationSource());
  worker.Queue(2, nullptr, CancellationSource());
  {
    std::unique_lock<std::mutex> lock(runner.mutex);
    ASSERT_TRUE(runner.cv.wait_for(lock, std::chrono::seconds(10),
                                   [&] { return !runner.started.empty(); }));
  }
  EXPECT_TRUE(worker.IsBusy());
  EXPECT_EQ(worker.CurrentTask(), 1u);
  worker.Stop();
  EXPECT_FALSE(worker.IsBusy());
  EXPECT_EQ(runner.started, std::vector<uint32_t>{1});
  EXPECT_EQ(runner.ended, std::vector<uint32_t>{1});
  EXPECT_EQ(runner.results, std::vector<int>{1});
}

TEST_F(WorkerTest, LogLinesEndInCrLfAndGoToTheLogFileInWindows1251) {
  test::TempDir dir;
  const auto path = dir / "device.log";
  dev->Log("Чтение версии");
  EXPECT_EQ(window.Of("log").back(), "Чтение версии\r\n");
  // Binary mode keeps the C library from changing the line ends, so the bytes can be compared
  // exactly.
  dev->m_LogFile = std::fopen(path.c_str(), "wb");
  ASSERT_NE(dev->m_LogFile, nullptr);
  dev->m_LogToFile = 1;
  dev->Log("АВ");
  // Closing flushes the text before the file is read. The pointer is then cleared so that the
  // device does not keep a closed file.
  std::fclose(dev->m_LogFile);
  dev->m_LogFile = nullptr;
  // In Windows-1251 each of the two Cyrillic letters is one byte; UTF-8 would give four. The first
  // log line is absent because it was written before the file was set.
  EXPECT_EQ(test::ReadFileBytes(path), "\xC0\xC2\r\n");
}

TEST(DeviceWithoutWindow, ReportsNothingAndAnswersNo) {
  CHeatMeter dev;  // no owner window: no handle, nothing is sent
  dev.SetMode(0);
  // Mode 0 is not silent, yet with no window to ask the answer is 0 as in silent mode.
  EXPECT_EQ(dev.Message("Вопрос?", "Подтверждение выполнения", mb::kQuestion), 0);
  dev.Log("строка");
  dev.SendStatus("x");
  // Disconnecting without an open link counts as success.
  EXPECT_EQ(dev.Disconnect(), 1);
}

}  // namespace
}  // namespace zr3
