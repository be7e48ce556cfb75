// Facts about the special schemes (ftp, file, http, https, ws, wss).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace webcrate::url {

bool IsSpecialScheme(std::string_view scheme);
// nullopt for schemes without a default port (file, and every non-special one).
std::optional<uint16_t> DefaultPort(std::string_view scheme);

}  // namespace webcrate::url
