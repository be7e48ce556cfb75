// The program's start-up procedure.
#pragma once

#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace webcrate {

// Shows the usage message for an empty command line; otherwise captures the
// page named by the second parameter and writes it as "<Title>.mht" in the
// folder named by the third. A failure is not handled here: it ends the run
// through the entry point's report.
void Main(const platform::Platform& platform);

// The usage message; its line breaks are single carriage returns.
std::string_view UsageMessage();

// `folder`, `separator`, `title` and ".mht", joined as they stand.
std::string OutputPath(std::string_view folder, std::string_view separator, std::string_view title);

}  // namespace webcrate
