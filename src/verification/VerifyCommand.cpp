/*
 * Sends one log line to the observer and returns the failure exit code.
 */
#include "verification/VerifyCommand.h"

namespace zr3 {

int RunVerificationCommand(const FrontEndOptions& options, IDeviceObserver& observer) {
  observer.OnLog("Поверка из командной строки: not built yet\r\n");
  return kExitFailed;
}

}  // namespace zr3
