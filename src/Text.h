// The text type the program's own units work in: the units the operating
// system hands over. On Windows that is UTF-16 (wchar_t); elsewhere bytes,
// read as UTF-8. Only the space, the double quote and the carriage return
// ever play a role, and each is one unit in both, so the same code splits
// and joins either.
#pragma once

#include <string>
#include <string_view>

namespace webcrate {

// WEBCRATE_TEXT("...") is a literal of that type; a macro inside it is
// expanded first, so WEBCRATE_TEXT(SOME_LITERAL "more") works.
#if defined(_WIN32)
using Char = wchar_t;
#define WEBCRATE_TEXT(literal) WEBCRATE_WIDE_(literal)
#define WEBCRATE_WIDE_(literal) L##literal
#else
using Char = char;
#define WEBCRATE_TEXT(literal) literal
#endif

using Text = std::basic_string<Char>;
using TextView = std::basic_string_view<Char>;

}  // namespace webcrate
