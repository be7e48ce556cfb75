#include "capture/encoding/Bom.h"

namespace webcrate::encoding {

std::optional<Bom> SniffBom(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return Bom{Encoding::kUtf8, 3};
  if (bytes.starts_with("\xFE\xFF")) return Bom{Encoding::kUtf16Be, 2};
  if (bytes.starts_with("\xFF\xFE")) return Bom{Encoding::kUtf16Le, 2};
  return std::nullopt;
}

}  // namespace webcrate::encoding
