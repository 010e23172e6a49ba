#pragma once
// Serves the simulated stand on a pseudo-terminal in real time: opens a pty
// pair, puts a symlink to the slave at the given path (the workstation opens
// that path as its COM port) and answers on the master from a thread of its
// own. The server keeps a slave descriptor of its own open so that the
// workstation may close and reopen the port as often as it likes.
#include <atomic>
#include <string>
#include <thread>

#include "sim/LinkedPty.h"
#include "sim/StandSimulator.h"

namespace zr3::sim {

class PtyStandServer {
 public:
  // `stand` must outlive the server.
  explicit PtyStandServer(StandSimulator* stand);
  ~PtyStandServer();
  PtyStandServer(const PtyStandServer&) = delete;
  PtyStandServer& operator=(const PtyStandServer&) = delete;

  // Opens the pair, links `linkPath` to the slave (an existing symlink there
  // is replaced; any other file is left alone and refused) and starts
  // serving. False with the reason in *error.
  bool Start(const std::string& linkPath, std::string* error);
  // Stops serving, closes the pair and removes the link. Harmless twice.
  void Stop();

  bool Running() const { return running_.load(); }
  // The slave device (/dev/pts/N) and the link to it.
  const std::string& SlaveName() const { return pty_.slaveName; }
  const std::string& LinkPath() const { return pty_.linkPath; }

 private:
  void Serve();
  void WaitForHost();
  bool LineMatches() const;

  StandSimulator* stand_;
  ServedPty served_;
  LinkedPty& pty_ = served_.pty;
  std::atomic<bool>& running_ = served_.running;
};

}  // namespace zr3::sim
