#pragma once
// One simulator per socket or link path: a running zr3-sim holds an advisory
// lock on "<path>.lock" for as long as it serves the path, so a second one
// started on the same path refuses instead of taking the path over.
#include <string>

namespace zr3::sim {

class ServedPathLock {
 public:
  ServedPathLock() = default;
  ~ServedPathLock();
  ServedPathLock(const ServedPathLock&) = delete;
  ServedPathLock& operator=(const ServedPathLock&) = delete;

  // False with the reason in *error when another process holds the lock or
  // the lock file cannot be opened.
  bool Acquire(const std::string& path, std::string* error);

 private:
  int fd_ = -1;
};

}  // namespace zr3::sim
