// The command line of webcrate-batch, read into options: getopt-style
// long options, then the list and the destination.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/Shard.h"

namespace webcrate::batch {

struct BatchOptions {
  std::string list;         // a file, or "-" for standard input
  std::string destination;  // the folder the archives go to
  size_t jobs = 0;          // pages at once; 0: the mode's default
  size_t per_host = 2;      // pages of one host at once
  std::string report;       // "" for none
  std::optional<Shard> shard;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// What the user got wrong on the command line; the message says what and
// how to see the usage.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `arguments` without the program's name.
BatchOptions ParseBatchArguments(const std::vector<std::string>& arguments);

// The --help text.
const char* BatchUsage();

}  // namespace webcrate::batch
