#pragma once
// Ctrl+C (and SIGTERM) in the console front end: the first one only notes
// the request, so that a running verification can stop the way "Стоп" stops
// it (end-of-verification command, links closed); a second one ends the
// process at once, as the default action would.
namespace zr3 {

class ConsoleInterrupt {
 public:
  // Installs the handlers; the request flag starts cleared.
  static void Install();
  static bool Requested();
  static void Reset();
};

}  // namespace zr3
