#include "app/UserInterface.h"

#include <cassert>
#include <chrono>
#include <utility>

#include "app/Clock.h"

namespace zr3 {

struct CancellationToken::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool cancelled = false;
  std::vector<std::function<void()>> callbacks;
};

bool CancellationToken::IsCancelled() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->cancelled;
}

bool CancellationToken::Wait(uint32_t ms) const {
  if (!state_ || Clock().IsVirtual()) {
    if (IsCancelled()) return true;
    if (ms > 0) Clock().SleepMs(ms);
    return IsCancelled();
  }
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (!state_->cancelled && ms > 0) {
    state_->cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return state_->cancelled; });
  }
  return state_->cancelled;
}

void CancellationToken::OnCancel(std::function<void()> fn) const {
  if (!state_ || !fn) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->cancelled) {
      state_->callbacks.push_back(std::move(fn));
      return;
    }
  }
  // Already cancelled: fn runs at once on the calling thread, after the lock is released, so it
  // may use the token itself.
  fn();
}

CancellationSource::CancellationSource() : state_(std::make_shared<CancellationToken::State>()) {}

CancellationToken CancellationSource::Token() const { return CancellationToken(state_); }

bool CancellationSource::IsCancelled() const { return Token().IsCancelled(); }

void CancellationSource::Cancel() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    callbacks.swap(state_->callbacks);
  }
  state_->cv.notify_all();
  // Outside the lock: a callback may ask the token again.
  for (auto& fn : callbacks) fn();
  assert(IsCancelled());
}

int CancelledAnswer(unsigned style) {
  return (style & 0x0F) == mb::kYesNo ? mb::kIdNo : mb::kIdCancel;
}

PendingAnswer::PendingAnswer(const Question& question) : state_(std::make_shared<State>()) {
  const int cancelled = CancelledAnswer(question.style);
  // The callback holds the state, not this object: it may run after we are gone.
  question.cancel.OnCancel([state = state_, cancelled] {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (state->done) return;
      state->done = true;
      state->id = cancelled;
    }
    state->cv.notify_all();
  });
  // A question asked after its work was stopped is answered before it is shown.
  assert(!question.cancel.IsCancelled() || IsAnswered());
}

void PendingAnswer::Answer(int id) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->done) return;
    state_->done = true;
    state_->id = id;
  }
  state_->cv.notify_all();
}

int PendingAnswer::Wait() {
  assert(!waited_ && "a question is waited on once, by the thread that asks it");
  waited_ = true;
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->cv.wait(lock, [this] { return state_->done; });
  assert(state_->done);
  return state_->id;
}

bool PendingAnswer::IsAnswered() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->done;
}

}  // namespace zr3
