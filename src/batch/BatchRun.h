// One run of webcrate-batch: the list read as it goes, its pages captured
// several at once and written as webcrate writes them, each recorded in
// the report as it ends.
#pragma once

#include "batch/BatchOptions.h"
#include "os/Environment.h"
#include "os/Settings.h"
#include "os/SignalWatcher.h"

namespace webcrate::batch {

// The exit status: 0 all saved, 1 some failed, 2 the run could not start
// (it says why on standard error).
int RunBatch(const BatchOptions& options, const os::Settings& settings, const os::Environment& environment,
             os::SignalWatcher& signals);

}  // namespace webcrate::batch
