// Makes an archived page declare, in its own bytes, the encoding it was read
// in live.
//
// Chromium (156) reads an opened archive's parts thus:
//
//   what                 live (HTTP)                       from the archive
//   page (HTML)          BOM, HTTP charset, first <meta>   BOM, first <meta> anywhere (past
//                        (up to 1024 bytes), parent, guess 1024 bytes, even in <body>), guess;
//                                                          never the part's charset
//   page (SVG, XHTML)    BOM, HTTP charset, <?xml?>, UTF-8 BOM, <?xml encoding?>, UTF-8
//   frame                BOM, HTTP charset, <meta>, parent BOM, the part's charset, <meta>
//   stylesheet           BOM, HTTP charset, @charset,      BOM, the part's charset, @charset,
//                        referrer, UTF-8                   referrer
//
// The part names the encoding each resource was read in, so frames and
// stylesheets read as they did live; only the page must say it itself.
#pragma once

#include <optional>
#include <string_view>

#include "capture/encoding/Encoding.h"
#include "capture/html/ScanResult.h"
#include "capture/text/Splice.h"

namespace webcrate::capture {

// The splice that makes the page `body` (scanned into `doc`, read live in
// `read_in`) read in `read_in` when opened from an archive: a
// `<meta charset>` first in its head when its first declaration names
// another encoding or none, the encoding of its <?xml?> declaration for
// XML syntax, or a byte-order mark for UTF-16. nullopt when the page
// already reads so, or when nothing can say it: replacement takes no
// ASCII edit, nor ISO-2022-JP where it is not reading ASCII, and no
// <meta> means x-user-defined.
std::optional<text::Splice> EncodingDeclaration(std::string_view body, const html::ScanResult& doc,
                                                encoding::Encoding read_in, html::Syntax syntax);

}  // namespace webcrate::capture
