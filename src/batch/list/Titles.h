// The file name a page of a batch is saved under: DESTINATION/<title>.mht.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace webcrate::batch {

// The most bytes of a title, well within the 255 a Linux file name may
// have with ".mht" added.
constexpr size_t kMaxTitleBytes = 200;

// `title` made usable as a file name on Linux:
// - whitespace at either end is dropped;
// - '/', NUL and every other control character (tab and newline too, and
//   U+0080-U+009F) become '_', and so does each byte that is not UTF-8;
// - it is cut to kMaxTitleBytes at a character boundary, and spaces the cut
//   leaves at the end are dropped.
// "" when nothing is left, or only "." or "..": the caller names the page
// otherwise (TitleFromAddress).
std::string SafeTitle(std::string_view title);

// A title for a page the list gives none, from its address:
// 1. the fragment ("#...") is dropped; in an address with "://", what
//    precedes it and any user name and password ("user:pw@") are dropped,
//    and the host (up to the first '/' or '?') is put in lower case without
//    a leading "www.";
// 2. each run of percent escapes that stands for UTF-8 text is decoded
//    ("%C3%A9" is "é"; "%FF" stays as written);
// 3. each run of '/', '?', '&', '=', '#', ':', '\', '*', '"', '<', '>', '|',
//    control characters and bytes that are not UTF-8 becomes one '_';
// 4. '_', '.' and spaces at either end are dropped;
// 5. a name longer than kMaxTitleBytes is cut at a character boundary, and
//    "_" and the 8 hexadecimal digits of a 32-bit FNV-1a hash of the whole
//    address are appended, kMaxTitleBytes in all, so two long addresses
//    that begin alike still get two names;
// 6. "page" when nothing is left.
// So https://www.example.org/blog/post-1?p=2 is "example.org_blog_post-1_p_2".
// The result is its own SafeTitle.
std::string TitleFromAddress(std::string_view address);

}  // namespace webcrate::batch
