// The script that writes the settled DOM as HTML (serialize-dom.js, built
// into the program): a function declaration, called on the document.
#pragma once

namespace webcrate::browser {

extern const char* const kSerializerScript;

}  // namespace webcrate::browser
