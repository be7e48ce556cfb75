// The program's start-up procedure.
#pragma once

#include "Text.h"
#include "platform/Platform.h"

namespace webcrate {

// Shows the usage message for an empty command line; otherwise captures the
// page named by the second parameter and writes it as "<Title>.mht" in the
// folder named by the third. A failure is not handled here: it ends the run
// through the entry point's report.
void Main(const platform::Platform& platform);

// The usage message; its line breaks are single carriage returns.
TextView UsageMessage();

// `folder`, `separator`, `title` and ".mht", joined as they stand.
Text OutputPath(TextView folder, TextView separator, TextView title);

}  // namespace webcrate
