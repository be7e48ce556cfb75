// The few edits an archived copy needs to display as the live page did.
// Each is a splice of exactly the bytes concerned; the rest is untouched.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/css/CssReferences.h"
#include "capture/html/ScanResult.h"
#include "capture/text/Splice.h"
#include "capture/url/Url.h"

namespace webcrate::capture {

// Removes integrity attributes and Content-Security-Policy <meta> elements
// (both refuse an archived copy's own resources), makes a relative
// <base href> absolute against `document_url` (in an archive it would
// resolve against the archive file), and, with `add_base`, adds a <base>
// with `document_url` when there is none: a document reached through a
// redirect is stored under the address it was referenced by, but its
// references resolve against where it really came from. External SVG
// <use> references whose file is in `sprites` (keyed by its address without
// fragment) are pointed at a copy of that file's content added to the page.
// A `declaration` (EncodingDeclaration.h) goes in before anything else
// inserted at its place. The edits come as splices of the body, for
// text::ApplySplices; none when the body stays as it is.
std::vector<text::Splice> DocumentEdits(const html::ScanResult& doc, const url::Url& document_url,
                                        const url::Url& base, bool add_base,
                                        const std::map<std::string, std::string_view>& sprites,
                                        std::optional<text::Splice> declaration = std::nullopt);

// A stylesheet reached through a redirect: its relative `references` (as
// found in `body`) made absolute against `final_url`, where the live page
// resolved them.
std::vector<text::Splice> RedirectedStylesheetEdits(std::string_view body,
                                                    const std::vector<css::Reference>& references,
                                                    const url::Url& final_url);

}  // namespace webcrate::capture
