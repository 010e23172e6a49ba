// The stand's answer check: every command of the stand answered with fuzzer
// bytes cut into chunks, over the raw framing and the serial port class.
#include <cstdlib>

#include "FuzzSupport.h"
#include "app/Clock.h"
#include "stand/CPln5.h"

using namespace zr3;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VirtualClock clock;
  static ScopedClock scoped(clock);
  fuzz::Input in(data, size);
  const uint8_t op = in.Byte() % 5;
  fuzz::Script script;
  while (in.Left()) script.chunks.push_back(in.Take(in.Byte() % 24 + 1));
  fuzz::ScopedScriptedPort port("/fuzz/stand", &script);

  CPln5 stand;
  stand.SetMode(1);
  stand.SetupLink(1);
  switch (op) {
    case 0: stand.Search(); break;
    case 1:
      if (stand.m_TransmitChanel.Connect()) stand.SetI(20.0);
      break;
    case 2:
      if (stand.m_TransmitChanel.Connect()) stand.SetN(0, 16, 50.0, 100.0);
      break;
    case 3:
      if (stand.m_TransmitChanel.Connect()) stand.StartPulses();
      break;
    default:
      if (stand.m_TransmitChanel.Connect()) stand.SetR(141.2);
      break;
  }
  if (stand.Buffers().answerLength > sizeof stand.Buffers().answer) std::abort();
  stand.m_TransmitChanel.Disconnect();
  return 0;
}
