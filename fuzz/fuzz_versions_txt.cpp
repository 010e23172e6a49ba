// Versions.txt as the operator may have edited it: any bytes, any line ends.
#include <cstdlib>
#include <string_view>

#include "app/ConfigFiles.h"

using namespace zr3;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<uint32_t> accepted = ParseVersions(bytes);
  // Every listed entry is accepted by the check the run makes.
  for (uint32_t v : accepted) {
    if (!IsFirmwareAccepted(accepted, static_cast<uint16_t>(v & 0xFFFF),
                            static_cast<uint16_t>(v >> 16)))
      std::abort();
  }
  if (accepted.empty() && !IsFirmwareAccepted(accepted, 0x0205, 0x0101)) std::abort();
  (void)VersionWordFromText(bytes.substr(0, 4));
  return 0;
}
