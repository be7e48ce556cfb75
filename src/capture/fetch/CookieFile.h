// Reads the cookie file a user exported from a browser: the Netscape
// cookies.txt format (curl, wget and browser extensions) or JSON (cookie
// extensions, developer tools and automation libraries, as an array of
// cookies or an object with a "cookies" array), told apart by content.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "capture/fetch/Cookie.h"

namespace webcrate::fetch {

// What is wrong with a cookie file, for a person: where (a line or a JSON
// byte position) and what, never a cookie's value.
class CookieFileError : public std::runtime_error {
 public:
  // `unreadable`: the file could not be read at all, rather than read and
  // found wanting.
  explicit CookieFileError(const std::string& what, bool unreadable = false)
      : std::runtime_error(what), unreadable_(unreadable) {}
  bool Unreadable() const { return unreadable_; }

 private:
  bool unreadable_;
};

// The cookies in `text` that have not expired by `now` (seconds since the
// epoch). Throws CookieFileError for a malformed file, or one that holds no
// cookie or only expired ones.
std::vector<Cookie> ParseCookies(std::string_view text, int64_t now);

// Reads and parses the file at `path` (the same errors, and one for a file
// that cannot be read). The file is only read.
std::vector<Cookie> ReadCookieFile(const std::string& path);

}  // namespace webcrate::fetch
