// The character encodings a browser knows, by their canonical names, and the
// labels (from HTTP, <meta>, @charset) that name them.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace webcrate::encoding {

enum class Encoding : unsigned char {
  kUtf8,  // UTF-8
  kIbm866,  // IBM866
  kIso8859_2,  // ISO-8859-2
  kIso8859_3,  // ISO-8859-3
  kIso8859_4,  // ISO-8859-4
  kIso8859_5,  // ISO-8859-5
  kIso8859_6,  // ISO-8859-6
  kIso8859_7,  // ISO-8859-7
  kIso8859_8,  // ISO-8859-8
  kIso8859_8I,  // ISO-8859-8-I
  kIso8859_10,  // ISO-8859-10
  kIso8859_13,  // ISO-8859-13
  kIso8859_14,  // ISO-8859-14
  kIso8859_15,  // ISO-8859-15
  kIso8859_16,  // ISO-8859-16
  kKoi8R,  // KOI8-R
  kKoi8U,  // KOI8-U
  kMacintosh,  // macintosh
  kWindows874,  // windows-874
  kWindows1250,  // windows-1250
  kWindows1251,  // windows-1251
  kWindows1252,  // windows-1252
  kWindows1253,  // windows-1253
  kWindows1254,  // windows-1254
  kWindows1255,  // windows-1255
  kWindows1256,  // windows-1256
  kWindows1257,  // windows-1257
  kWindows1258,  // windows-1258
  kXMacCyrillic,  // x-mac-cyrillic
  kGbk,  // GBK
  kGb18030,  // gb18030
  kBig5,  // Big5
  kEucJp,  // EUC-JP
  kIso2022Jp,  // ISO-2022-JP
  kShiftJis,  // Shift_JIS
  kEucKr,  // EUC-KR
  kReplacement,  // replacement
  kUtf16Be,  // UTF-16BE
  kUtf16Le,  // UTF-16LE
  kXUserDefined,  // x-user-defined
};

// The encoding `label` names: ASCII whitespace around it is ignored and
// letters match in any case. nullopt for a label browsers do not know.
std::optional<Encoding> EncodingForLabel(std::string_view label);

// The canonical name ("UTF-8", "Shift_JIS", "windows-1252"), fit for a
// Content-Type charset parameter.
std::string_view NameOf(Encoding encoding);

// The encoding used to write text back (form data, URL queries): UTF-8 for
// UTF-16BE/LE and replacement, the encoding itself otherwise.
Encoding OutputEncodingOf(Encoding encoding);

// False for UTF-16BE/LE, ISO-2022-JP and replacement, whose bytes 0x00-0x7F
// do not always stand for ASCII characters.
bool IsAsciiCompatible(Encoding encoding);

struct LabelEntry {
  std::string_view label;  // lower case
  Encoding encoding;
};

// Every known label, sorted by label.
std::span<const LabelEntry> AllLabels();

}  // namespace webcrate::encoding
