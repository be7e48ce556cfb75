// How much room an archive needs, so WriteMhtml can reserve it once.
#pragma once

#include <cstddef>
#include <vector>

#include "capture/mhtml/MhtmlWriter.h"

namespace webcrate::mhtml {

// An upper bound on WriteMhtml's output for these inputs and a boundary of
// `boundary_size` characters, including the encoders' scratch room.
std::size_t ArchiveSizeBound(const Header& header, const std::vector<Part>& parts,
                             std::size_t boundary_size);

}  // namespace webcrate::mhtml
