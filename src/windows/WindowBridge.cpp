#include "windows/WindowBridge.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <vector>

#include "verification/PassportRun.h"

namespace zr3 {

// The style is kept beside the answer because the answer for a cancelled question is derived from
// it.
struct WindowBridge::Open {
  unsigned style = 0;
  std::shared_ptr<PendingAnswer> answer;
};

// Cancel callbacks hold only a weak_ptr to this, so one that fires after the bridge is gone finds
// nothing to do.
struct WindowBridge::Shared {
  std::mutex mutex;
  std::map<uint64_t, Open> open;
  uint64_t nextId = 1;
  WindowBridge* bridge = nullptr;  // cleared when the bridge goes
};

WindowBridge::WindowBridge(IWindowSink& sink)
    : sink_(sink), context_(new QObject), shared_(std::make_shared<Shared>()) {
  shared_->bridge = this;
}

WindowBridge::~WindowBridge() {
  Close();
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Cleared under the lock that cancel callbacks take: a callback either posts before this
    // point, while context_ still exists, or sees null.
    shared_->bridge = nullptr;
  }
  // Deleting the receiver drops the calls still queued for it.
  context_.reset();
}

template <class F>
void WindowBridge::Post(F&& f) {
  // closed_ is tested here and again when the call runs, since Close can come in between.
  if (closed_.load()) return;
  QMetaObject::invokeMethod(
      context_.get(),
      [this, f = std::forward<F>(f)]() mutable {
        if (!closed_.load()) f();
      },
      Qt::QueuedConnection);
}

bool WindowBridge::OnWindowThread() const { return QThread::currentThread() == context_->thread(); }

// Blocks the calling worker until there is an answer. The window thread must not wait here,
// because it is the one that opens the box; it gets a modal box instead.
int WindowBridge::Ask(const Question& q) {
  if (closed_.load()) return CancelledAnswer(q.style);
  // The window thread's own questions (the production database at start-up,
  // the helpers' messages) are modal boxes.
  if (OnWindowThread()) return sink_.AskModal(q.text, q.caption, q.style);
  auto pending = std::make_shared<PendingAnswer>(q);
  uint64_t id;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Checked under the lock: Close answers every question registered before it.
    if (closed_.load()) return CancelledAnswer(q.style);
    id = shared_->nextId++;
    shared_->open[id] = {q.style, pending};
  }
  // Withdrawn (Стоп): PendingAnswer answers it; its box goes away. Closing an
  // id whose box is already gone, or never came, does nothing.
  q.cancel.OnCancel([weak = std::weak_ptr<Shared>(shared_), id] {
    const std::shared_ptr<Shared> s = weak.lock();
    if (!s) return;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (WindowBridge* b = s->bridge) b->Post([b, id] { b->sink_.CloseQuestion(id); });
  });
  Post([this, id, text = q.text, caption = q.caption, style = q.style] {
    std::shared_ptr<PendingAnswer> p;
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      auto it = shared_->open.find(id);
      if (it == shared_->open.end()) return;
      p = it->second.answer;
    }
    // Withdrawn before it reached the window: no box at all.
    if (p->IsAnswered()) return;
    sink_.OpenQuestion(id, text, caption, style);
  });
  const int answer = pending->Wait();
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->open.erase(id);
  return answer;
}

void WindowBridge::Answer(uint64_t id, int answer) {
  std::shared_ptr<PendingAnswer> p;
  {
    // The lock covers only the lookup. An id that Ask has already erased is ignored.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    auto it = shared_->open.find(id);
    if (it == shared_->open.end()) return;
    p = it->second.answer;
  }
  p->Answer(answer);
}

void WindowBridge::CancelQuestions() {
  std::vector<std::pair<uint64_t, Open>> open;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Works on a copy so that the lock is free while the answers go out; a woken Ask needs the
    // same mutex to erase its entry.
    open.assign(shared_->open.begin(), shared_->open.end());
  }
  for (auto& [id, q] : open) q.answer->Answer(CancelledAnswer(q.style));
  if (!OnWindowThread()) return;
  for (auto& [id, q] : open) sink_.CloseQuestion(id);
}

void WindowBridge::Close() {
  // Only the first call goes on; a later one, such as the destructor's after an explicit Close,
  // returns at once.
  if (closed_.exchange(true)) return;
  CancelQuestions();
}

size_t WindowBridge::OpenQuestions() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  size_t n = 0;
  // An answered entry stays in the map until its asking thread wakes and erases it, so it is not
  // counted.
  for (const auto& [id, q] : shared_->open) n += !q.answer->IsAnswered();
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
void WindowBridge::OnLamp(Lamp lamp) {
  Post([this, lamp] { sink_.BlinkLamp(lamp); });
}
void WindowBridge::OnOutOfRange(const std::vector<OutOfRangeEntry>& entries) {
  Post([this, entries] { sink_.ShowOutOfRange(entries); });
}
void WindowBridge::OnRunFinished(const RunOutcome& outcome) {
  Post([this, outcome] { sink_.RunFinished(outcome); });
}
void WindowBridge::OnProductionPending(int count) {
  Post([this, count] { sink_.ShowProductionPending(count); });
}

void WindowBridge::OnPassportProgress(const PassportProgress& progress) {
  Post([this, progress] { sink_.ShowPassportProgress(progress); });
}

void WindowBridge::OnPassportRunFinished(const PassportRunOutcome& outcome) {
  Post([this, outcome] { sink_.PassportRunFinished(outcome); });
}
void WindowBridge::OnReportReady(const std::filesystem::path& path) {
  Post([this, path] { sink_.ShowReportFile(path); });
}
void WindowBridge::OnPassStarted(int pass, int maxPasses, const std::string&) {
  Post([this, pass, maxPasses] { sink_.ShowPass(pass, maxPasses); });
}
void WindowBridge::OnPointStarted(int point) {
  Post([this, point] { sink_.ShowPoint(point); });
}
void WindowBridge::OnRunRecord(const ResultsRecord& record) {
  Post([this, record] { sink_.AddRunRecord(record); });
}

}  // namespace zr3
