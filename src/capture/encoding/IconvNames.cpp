#include "capture/encoding/IconvNames.h"

namespace webcrate::encoding {

// Each converter was checked byte for byte (single-byte encodings) and pair
// for pair (the others) against what Chromium decodes; the decoders patch
// the rest (SingleByteDecoder.cpp, PairPatches.cpp, MultiByteDecoders.cpp).
const char* IconvNameOf(Encoding encoding) {
  switch (encoding) {
    case Encoding::kIbm866: return "IBM866";
    case Encoding::kIso8859_2: return "ISO-8859-2";
    case Encoding::kIso8859_3: return "ISO-8859-3";
    case Encoding::kIso8859_4: return "ISO-8859-4";
    case Encoding::kIso8859_5: return "ISO-8859-5";
    case Encoding::kIso8859_6: return "ISO-8859-6";
    case Encoding::kIso8859_7: return "ISO-8859-7";
    // The -I form differs only in how text direction is shown.
    case Encoding::kIso8859_8:
    case Encoding::kIso8859_8I: return "ISO-8859-8";
    case Encoding::kIso8859_10: return "ISO-8859-10";
    case Encoding::kIso8859_13: return "ISO-8859-13";
    case Encoding::kIso8859_14: return "ISO-8859-14";
    case Encoding::kIso8859_15: return "ISO-8859-15";
    case Encoding::kIso8859_16: return "ISO-8859-16";
    case Encoding::kKoi8R: return "KOI8-R";
    case Encoding::kKoi8U: return "KOI8-U";
    case Encoding::kMacintosh: return "MACINTOSH";
    case Encoding::kWindows874: return "WINDOWS-874";
    case Encoding::kWindows1250: return "WINDOWS-1250";
    case Encoding::kWindows1251: return "WINDOWS-1251";
    case Encoding::kWindows1252: return "WINDOWS-1252";
    case Encoding::kWindows1253: return "WINDOWS-1253";
    case Encoding::kWindows1254: return "WINDOWS-1254";
    case Encoding::kWindows1255: return "WINDOWS-1255";
    case Encoding::kWindows1256: return "WINDOWS-1256";
    case Encoding::kWindows1257: return "WINDOWS-1257";
    case Encoding::kWindows1258: return "WINDOWS-1258";
    case Encoding::kXMacCyrillic: return "MAC-CYRILLIC";
    // Browsers read GBK with the gb18030 decoder; GBK's four-byte forms are
    // refused only when writing.
    case Encoding::kGbk:
    case Encoding::kGb18030: return "GB18030";
    // Big5 as browsers have it includes the Hong Kong additions.
    case Encoding::kBig5: return "BIG5-HKSCS";
    // Browsers' Shift_JIS is Microsoft's (NEC and IBM rows, the Microsoft
    // forms of the wave dash and friends); EUC-JP and ISO-2022-JP share
    // its JIS X 0208 table, so they reach it through CP932 too. Only
    // EUC-JP's JIS X 0212 plane comes from glibc's EUC-JP.
    case Encoding::kEucJp: return "EUC-JP";
    case Encoding::kIso2022Jp:
    case Encoding::kShiftJis: return "CP932";
    // The browsers' EUC-KR is Microsoft's Unified Hangul Code.
    case Encoding::kEucKr: return "CP949";
    case Encoding::kUtf8:
    case Encoding::kReplacement:
    case Encoding::kUtf16Be:
    case Encoding::kUtf16Le:
    case Encoding::kXUserDefined: return nullptr;
  }
  return nullptr;
}

}  // namespace webcrate::encoding
