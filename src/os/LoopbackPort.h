// A port on 127.0.0.1 held by a socket that never listens: a connection
// there is refused at once, and nothing else can take the port meanwhile.
#pragma once

#include <stdexcept>

namespace webcrate::os {

// Why no port could be held: the step that failed, and its errno.
class LoopbackPortError : public std::runtime_error {
 public:
  enum class Step { kOpen, kBind };
  LoopbackPortError(Step failed, int error_number);
  Step step;
  int error;
};

// The holding socket's descriptor (close-on-exec), its port in `port`.
// Throws LoopbackPortError.
int HoldRefusingPort(int& port);

}  // namespace webcrate::os
