// Which of the C library's iconv converters stands for each encoding. The
// choices, and where they still read differently from a browser, are listed
// in IconvNames.cpp. Internal to this library.
#pragma once

#include "capture/encoding/Encoding.h"

namespace webcrate::encoding {

// The converter holding `encoding`'s table; nullptr for the encodings that
// are decoded without iconv (UTF-8, UTF-16BE/LE, replacement,
// x-user-defined).
const char* IconvNameOf(Encoding encoding);

}  // namespace webcrate::encoding
