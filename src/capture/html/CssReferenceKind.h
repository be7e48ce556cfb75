// What a url() of CSS loads, as a page's references are kinded: the same
// whether the CSS stands in the page or in a stylesheet of its own.
#pragma once

#include "capture/css/CssReferences.h"
#include "capture/html/ScanResult.h"

namespace webcrate::html {

inline ReferenceKind ReferenceKindOf(css::ReferenceKind kind) {
  switch (kind) {
    case css::ReferenceKind::kImport: return ReferenceKind::kStylesheet;
    case css::ReferenceKind::kFontFace: return ReferenceKind::kFont;
    default: return ReferenceKind::kImage;
  }
}

}  // namespace webcrate::html
