// A build without hidapi: the real-device backend finds nothing.
#ifndef ZR3_HAVE_HIDAPI
#include "links/HidBackend.h"

namespace zr3 {
namespace {

class NoHidBackend final : public IHidBackend {
 public:
  std::vector<HidDeviceInfo> Enumerate() override { return {}; }
  std::unique_ptr<IHidDevice> Open(const std::string&) override { return nullptr; }
};

}  // namespace

std::unique_ptr<IHidBackend> MakeHidapiBackend() { return std::make_unique<NoHidBackend>(); }

}  // namespace zr3
#endif
