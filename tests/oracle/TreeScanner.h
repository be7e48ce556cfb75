// The scanner webcrate read pages with before the streaming one: a walk of
// gumbo's tree of the page. Kept only for the tests, as the oracle the
// streaming scanner is compared with.
#pragma once

#include <string_view>

#include "capture/html/ScanResult.h"

namespace webcrate::html {

ScanResult ScanDocumentByTree(std::string_view html, Syntax syntax = Syntax::kHtml);

}  // namespace webcrate::html
