// What a running browser leaves on the system: its process group and its
// profile folder. Told of both for as long as they exist, so that a run
// ended by a signal can kill the one and remove the other.
#pragma once

#include <sys/types.h>

#include <string>

namespace webcrate::browser {

class Leftovers {
 public:
  virtual ~Leftovers() = default;
  virtual void AddFolder(const std::string& path) = 0;
  virtual void AddProcessGroup(pid_t group) = 0;
  virtual void ForgetFolder(const std::string& path) = 0;
  virtual void ForgetProcessGroup(pid_t group) = 0;
};

}  // namespace webcrate::browser
