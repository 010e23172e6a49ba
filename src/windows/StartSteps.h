#pragma once
// The steps of "  Начать поверку  " as a small state machine, so that the
// window only opens the dialog the machine names and feeds back the answer:
//   1. while no stand port is chosen: the stand port dialog; Cancel ends;
//   2. no verifier chosen: verifier selection (OK without a name shows
//      "Не выбран поверитель!" and opens it again); not chosen ends;
//   3. until the operator has confirmed them once since the program started:
//      the conditions dialog; "Отмена" ends without starting;
//   4. the run is queued.
// No verifier is carried over from an earlier program run: the window starts
// with none, so the first start asks (the stored name preselected).
#include <string>

namespace zr3 {

class StartSteps {
 public:
  enum class Step {
    kIdle,            // nothing in progress
    kChoosePort,      // open the stand port dialog
    kChooseVerifier,  // open the verifier selection
    kAskConditions,   // open the verification conditions dialog
    kQueueRun,        // queue task 0 now; the machine is idle again
    kCancelled,       // the command ended without starting; idle again
  };

  struct Situation {
    int standPort = -1;             // -1: not chosen
    std::string verifier;           // empty: not chosen
    bool verifierEditMode = false;  // the verifier list is empty: open it in edit mode
  };

  inline static constexpr const char* kNoVerifierMessage = "Не выбран поверитель!";

  // The command was given.
  Step Begin(const Situation& s);
  // The stand port dialog ended: OK with a port, or Cancel.
  Step PortDialogEnded(bool ok, int port);
  // The verifier selection ended: OK with the chosen name (maybe empty), or Cancel.
  // OK with an empty name asks the window to show kNoVerifierMessage
  // (caption "Информация") before it opens the selection again.
  Step VerifierDialogEnded(bool ok, const std::string& name, bool* showNoVerifierMessage);
  // The conditions dialog ended: OK, or "Отмена" (nothing starts, and the
  // next start asks again).
  Step ConditionsDialogEnded(bool accepted = true);

  Step Current() const { return step_; }
  bool ConditionsAsked() const { return conditionsAsked_; }
  int StandPort() const { return situation_.standPort; }
  const std::string& Verifier() const { return situation_.verifier; }
  bool VerifierEditMode() const { return situation_.verifierEditMode; }

 private:
  Step Next();
  Step Finish(Step s);

  Situation situation_;
  Step step_ = Step::kIdle;
  bool conditionsAsked_ = false;  // once per program start
};

}  // namespace zr3
