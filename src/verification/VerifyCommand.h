#pragma once
// The console front end's "verify" command: one verification run reported
// through the observer. Returns the process exit code: 0 when a verdict was
// stored, 1 when the run ended early.
//
// When it is called, TheStartupContext() (verification/FrontEnd.h) holds the
// mode, folders, settings, conditions, stand port and the verifier (already
// checked to be non-empty), and TheApp() the accepted firmware list and the
// production-database connection. ConsoleInterrupt (not installed yet) is
// there to turn Ctrl+C into the "Стоп" service command.
#include "device/DeviceObserver.h"
#include "verification/FrontEndOptions.h"

namespace zr3 {

int RunVerificationCommand(const FrontEndOptions& options, IDeviceObserver& observer);

}  // namespace zr3
