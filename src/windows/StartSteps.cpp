#include "windows/StartSteps.h"

namespace zr3 {

StartSteps::Step StartSteps::Begin(const Situation& s) {
  situation_ = s;
  step_ = Step::kIdle;
  return Next();
}

StartSteps::Step StartSteps::Next() {
  if (situation_.standPort == -1) return step_ = Step::kChoosePort;
  if (situation_.verifier.empty()) return step_ = Step::kChooseVerifier;
  if (!conditionsAsked_) return step_ = Step::kAskConditions;
  return Finish(Step::kQueueRun);
}

// The caller receives the final step while step_ returns to kIdle, so Current() never shows
// kQueueRun or kCancelled.
StartSteps::Step StartSteps::Finish(Step s) {
  step_ = Step::kIdle;
  return s;
}

StartSteps::Step StartSteps::PortDialogEnded(bool ok, int port) {
  if (step_ != Step::kChoosePort) return step_;
  if (!ok) return Finish(Step::kCancelled);
  situation_.standPort = port;
  return Next();
}

StartSteps::Step StartSteps::VerifierDialogEnded(bool ok, const std::string& name,
                                                 bool* showNoVerifierMessage) {
  if (showNoVerifierMessage) *showNoVerifierMessage = false;
  if (step_ != Step::kChooseVerifier) return step_;
  if (!ok) return Finish(Step::kCancelled);
  if (name.empty()) {
    if (showNoVerifierMessage) *showNoVerifierMessage = true;
    return step_;  // the selection opens again
  }
  situation_.verifier = name;
  return Next();
}

StartSteps::Step StartSteps::ConditionsDialogEnded(bool accepted) {
  if (step_ != Step::kAskConditions) return step_;
  if (!accepted) return Finish(Step::kCancelled);
  conditionsAsked_ = true;
  return Next();
}

}  // namespace zr3
