#include "batch/BatchOptions.h"

#include <charconv>

namespace webcrate::batch {
namespace {

constexpr size_t kMostJobs = 256;

size_t Count(const std::string& option, const std::string& value, size_t most) {
  size_t number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || number == 0 || number > most)
    throw UsageError(option + " takes a whole number from 1 to " + std::to_string(most) + ", not \"" + value + "\"");
  return number;
}

}  // namespace

const char* BatchUsage() {
  return "Usage: webcrate-batch [OPTIONS] LIST DESTINATION\n"
         "Saves every page LIST names as DESTINATION/<Title>.mht, as webcrate saves one.\n"
         "\n"
         "LIST is a file, or - for standard input: lines of URL or Title<TAB>URL (blank\n"
         "lines and lines starting with # are skipped), or a browser's bookmarks export.\n"
         "\n"
         "  -j, --jobs N       pages at once (default 32; 4 with WEBCRATE_BROWSER)\n"
         "      --per-host N   pages of one host at once (default 2)\n"
         "      --report FILE  append one JSON line per page to FILE; a run given the\n"
         "                     same FILE again skips the pages it records as saved\n"
         "      --shard K/N    take share K (0 to N-1) of N; without it, a Slurm job\n"
         "                     array's SLURM_ARRAY_TASK_ID and _COUNT choose the share\n"
         "  -q, --quiet        no progress line, only the summary\n"
         "  -h, --help         show this text\n"
         "  -V, --version      show the version\n"
         "\n"
         "Exit status: 0 all saved, 1 some failed, 2 the run could not start.\n"
         "WEBCRATE_BROWSER, WEBCRATE_COOKIES and the other settings are webcrate's.\n";
}

BatchOptions ParseBatchArguments(const std::vector<std::string>& arguments) {
  BatchOptions options;
  std::vector<std::string> operands;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    if (argument == "--") {
      operands.insert(operands.end(), arguments.begin() + static_cast<long>(i) + 1, arguments.end());
      break;
    }
    if (argument.size() < 2 || argument[0] != '-') {
      operands.push_back(argument);
      continue;
    }
    std::string value;
    bool inline_value = false;
    if (auto eq = argument.find('='); argument.starts_with("--") && eq != std::string::npos) {
      value = argument.substr(eq + 1);
      argument.resize(eq);
      inline_value = true;
    }
    auto take_value = [&]() -> std::string {
      if (inline_value) return value;
      if (i + 1 >= arguments.size()) throw UsageError(argument + " needs a value; see webcrate-batch --help");
      return arguments[++i];
    };
    if (argument == "-h" || argument == "--help") options.help = true;
    else if (argument == "-V" || argument == "--version") options.version = true;
    else if (argument == "-q" || argument == "--quiet") options.quiet = true;
    else if (argument == "-j" || argument == "--jobs") options.jobs = Count(argument, take_value(), kMostJobs);
    else if (argument == "--per-host") options.per_host = Count(argument, take_value(), kMostJobs);
    else if (argument == "--report") options.report = take_value();
    else if (argument == "--shard") {
      std::string text = take_value();
      options.shard = ParseShard(text);
      if (!options.shard) throw UsageError("--shard takes K/N with 0 <= K < N, such as 0/4, not \"" + text + "\"");
    } else {
      throw UsageError("unknown option " + argument + "; see webcrate-batch --help");
    }
  }
  if (options.help || options.version) return options;
  if (operands.size() != 2)
    throw UsageError("webcrate-batch takes a LIST and a DESTINATION, and the command line gives " +
                     std::to_string(operands.size()) + " operand" + (operands.size() == 1 ? "" : "s") +
                     "; see webcrate-batch --help");
  options.list = operands[0];
  options.destination = operands[1];
  return options;
}

}  // namespace webcrate::batch
