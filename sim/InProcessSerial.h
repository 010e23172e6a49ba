#pragma once
// The simulated stand as an in-process serial device: registered under a
// device path in the serial registry, so that CCommPortClass opens it like
// any port (one user at a time). Answers are ready as soon as a command is
// written; reads with nothing to deliver sleep on zr3::Clock(), so the stand
// runs in virtual time in tests.
#include <memory>
#include <string>

#include "sim/StandSimulator.h"

namespace zr3::sim {

class InProcessStandPort {
 public:
  // Registers `path`; `stand` must outlive this object.
  InProcessStandPort(const std::string& path, StandSimulator* stand);
  // Unregisters; a device still open fails its next transfer.
  ~InProcessStandPort();
  InProcessStandPort(const InProcessStandPort&) = delete;
  InProcessStandPort& operator=(const InProcessStandPort&) = delete;

  const std::string& Path() const { return path_; }
  bool IsOpen() const;
  // Line settings last applied by the user (0 before any).
  int Baud() const;

  struct Shared;

 private:
  std::string path_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace zr3::sim
