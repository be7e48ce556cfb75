// Assembling the archive from a finished crawl: the header, and one part
// per distinct reference, each body as fetched apart from the edits an
// offline copy needs.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "capture/CapturedPage.h"
#include "capture/Resource.h"

namespace webcrate::capture {

// `resources` are the crawl's, the page first; their bodies are moved into
// the parts. Copies of a body under further locations stop once they would
// take the archive past `max_archive_bytes`.
CapturedPage Assemble(std::vector<std::unique_ptr<Resource>>& resources, size_t max_archive_bytes);

// Where the page (the first resource) ended up after its redirects, as a
// person may see it.
std::string FinalAddress(const std::vector<std::unique_ptr<Resource>>& resources);

}  // namespace webcrate::capture
