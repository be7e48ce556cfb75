// What a run leaves on the system while it works: folders and process
// groups of its children. Told of each for as long as it exists, so that a
// run ended by a signal can kill the groups and then remove the folders.
#pragma once

#include <sys/types.h>

#include <string>

namespace webcrate::os {

class CleanUp {
 public:
  virtual ~CleanUp() = default;
  virtual void AddFolder(const std::string& path) = 0;
  virtual void AddProcessGroup(pid_t group) = 0;
  virtual void ForgetFolder(const std::string& path) = 0;
  virtual void ForgetProcessGroup(pid_t group) = 0;
};

}  // namespace webcrate::os
