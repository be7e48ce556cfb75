// Splitting the command-line text into parameters.
#pragma once

#include <vector>

#include "Text.h"

namespace webcrate {

// The parameters in the order they stand on the command line. For an empty
// text it holds one empty entry; otherwise the parameters followed by one
// entry that is always empty.
using ParamList = std::vector<Text>;

// Splits `text` at unquoted spaces; a run of spaces is one separator and a
// double quote switches quoting on and off without ever reaching a
// parameter. There is no escape character and no failure.
ParamList ParseParams(TextView text);

}  // namespace webcrate
