#include "windows/WindowBridge.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <vector>

namespace zr3 {

WindowBridge::WindowBridge(IWindowSink& sink) : sink_(sink), context_(new QObject) {}

WindowBridge::~WindowBridge() {
  Close();
  // Deleting the receiver drops the calls still queued for it.
  context_.reset();
}

template <class F>
void WindowBridge::Post(F&& f) {
  if (closed_.load()) return;
  QMetaObject::invokeMethod(
      context_.get(),
      [this, f = std::forward<F>(f)]() mutable {
        if (!closed_.load()) f();
      },
      Qt::QueuedConnection);
}

bool WindowBridge::OnWindowThread() const {
  return QThread::currentThread() == context_->thread();
}

int WindowBridge::CancelledAnswer(unsigned style) {
  return (style & 0x0F) == mb::kYesNo ? mb::kIdNo : mb::kIdCancel;
}

int WindowBridge::OnMessageBox(const std::string& text, const std::string& caption,
                               unsigned style) {
  if (closed_.load()) return CancelledAnswer(style);
  if (OnWindowThread()) return sink_.AskModal(text, caption, style);
  uint64_t id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = nextId_++;
    questions_[id].style = style;
  }
  Post([this, id, text, caption, style] {
    {
      // Cancelled before it reached the window: no box at all.
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = questions_.find(id);
      if (it == questions_.end() || it->second.done) return;
    }
    sink_.OpenQuestion(id, text, caption, style);
  });
  std::unique_lock<std::mutex> lock(mutex_);
  if (closed_.load()) {
    // Close() ran between the check above and the registration.
    auto& q = questions_[id];
    if (!q.done) q = {style, true, CancelledAnswer(style)};
  }
  cv_.wait(lock, [&] { return questions_[id].done; });
  const int answer = questions_[id].answer;
  questions_.erase(id);
  return answer;
}

void WindowBridge::Answer(uint64_t id, int answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = questions_.find(id);
  if (it == questions_.end() || it->second.done) return;
  it->second.done = true;
  it->second.answer = answer;
  cv_.notify_all();
}

void WindowBridge::CancelQuestions() {
  std::vector<uint64_t> opened;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, q] : questions_) {
      if (q.done) continue;
      q.done = true;
      q.answer = CancelledAnswer(q.style);
      opened.push_back(id);
    }
    cv_.notify_all();
  }
  if (!context_ || !OnWindowThread()) return;
  for (uint64_t id : opened) sink_.CloseQuestion(id);
}

void WindowBridge::Close() {
  if (closed_.exchange(true)) return;
  CancelQuestions();
}

size_t WindowBridge::OpenQuestions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const auto& [id, q] : questions_) n += !q.done;
  return n;
}

void WindowBridge::OnLog(const std::string& line) {
  Post([this, line] { sink_.AppendLog(line); });
}
void WindowBridge::OnProgress(const std::string& text) {
  Post([this, text] { sink_.ShowProgress(text); });
}
void WindowBridge::OnStatus(const std::string& text) {
  Post([this, text] { sink_.ShowStatus(text); });
}
void WindowBridge::OnOperation(const std::string& text) {
  Post([this, text] { sink_.ShowOperation(text); });
}
void WindowBridge::OnControlText(int controlId, const std::string& text) {
  Post([this, controlId, text] { sink_.ShowControlText(controlId, text); });
}
void WindowBridge::OnBusy(bool busy) {
  Post([this, busy] { sink_.SetBusy(busy); });
}
void WindowBridge::OnDeviceInfo(const std::string& text) {
  Post([this, text] { sink_.ShowDeviceInfo(text); });
}
void WindowBridge::OnLamp(int timerId, unsigned ms) {
  Post([this, timerId, ms] { sink_.StartLampTimer(timerId, ms); });
}
void WindowBridge::PostShowOutOfRange() {
  Post([this] { sink_.ShowOutOfRange(); });
}
void WindowBridge::PostHideOutOfRange() {
  Post([this] { sink_.HideOutOfRange(); });
}
void WindowBridge::PostShowReport(const std::filesystem::path& path) {
  Post([this, path] { sink_.ShowReportFile(path); });
}
void WindowBridge::PostRunFinished(const RunSummary& summary) {
  Post([this, summary] { sink_.RunFinished(summary); });
}

}  // namespace zr3
