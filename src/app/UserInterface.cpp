/*
 * Lets one thread wait for an answer that another thread gives or a cancellation replaces. A
 * source and its tokens share one state, and a PendingAnswer registers a callback there that
 * settles its own shared state. Whichever comes first, answer or cancellation, sets done; later
 * ones are ignored.
 */
#include "app/UserInterface.h"

#include <utility>

namespace zr3 {

struct CancellationToken::State {
  std::mutex mutex;
  bool cancelled = false;
  std::vector<std::function<void()>> callbacks;
};

bool CancellationToken::IsCancelled() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> lock(state_->mutex);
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

CancellationToken CancellationSource::Token() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return CancellationToken(state_);
}

void CancellationSource::Cancel() {
  std::shared_ptr<CancellationToken::State> state;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state = state_;
  }
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->cancelled) return;
    state->cancelled = true;
    // Taking the list while setting the flag under one lock means each callback runs once, either
    // here or directly in OnCancel.
    callbacks.swap(state->callbacks);
  }
  // Outside the lock: a callback may ask the token again.
  for (auto& fn : callbacks) fn();
}

void CancellationSource::Renew() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Tokens handed out earlier keep the old state: cancelled ones stay cancelled, and a later
  // Cancel no longer reaches the others.
  state_ = std::make_shared<CancellationToken::State>();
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
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The predicate covers an answer given before the wait began, as well as spurious wake-ups.
  state_->cv.wait(lock, [this] { return state_->done; });
  return state_->id;
}

bool PendingAnswer::IsAnswered() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->done;
}

}  // namespace zr3
