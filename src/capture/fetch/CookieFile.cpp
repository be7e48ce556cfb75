#include "capture/fetch/CookieFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "os/BoundedRead.h"
#include "capture/text/Ascii.h"

namespace webcrate::fetch {
namespace {

using Json = nlohmann::json;

constexpr int64_t kLatestExpiry = 253402300799;  // 9999-12-31, past which dates stop meaning much
constexpr size_t kMaxCookieBytes = 4096;  // name and value, as browsers keep them
constexpr size_t kMaxFileBytes = size_t{64} << 20;
// A pipe whose writer sends nothing for this long is taken for one that
// never will.
constexpr std::chrono::milliseconds kLongestSilence{5000};

// Says which cookie, by line or by place in the array, in every message.
std::string Where(const std::string& place, const std::string& what) { return place + ": " + what; }

bool HasControl(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// What would break the Cookie header or the file's own format is refused
// rather than sent.
void Check(const Cookie& cookie, const std::string& place) {
  if (cookie.name.empty()) throw CookieFileError(Where(place, "the cookie has no name"));
  if (size_t length = cookie.name.size() + cookie.value.size(); length > kMaxCookieBytes) {
    // The name too may be long: neither is quoted.
    throw CookieFileError(Where(place, "the cookie's name and value together are " + std::to_string(length) +
                                           " bytes, more than the 4096 a browser keeps"));
  }
  if (HasControl(cookie.name) || cookie.name.find_first_of(";= ") != std::string::npos)
    throw CookieFileError(Where(place, "the cookie's name holds a control character, a space, ';' or '='"));
  if (HasControl(cookie.value) || cookie.value.find(';') != std::string::npos)
    throw CookieFileError(Where(place, "the value of cookie \"" + cookie.name + "\" holds a control character or ';'"));
  if (cookie.domain.empty()) throw CookieFileError(Where(place, "cookie \"" + cookie.name + "\" has no domain"));
  if (HasControl(cookie.domain) || cookie.domain.find_first_of(" /\\;") != std::string::npos)
    throw CookieFileError(Where(place, "cookie \"" + cookie.name + "\" has a domain that is not a host name"));
  if (!cookie.path.starts_with('/') || HasControl(cookie.path) || cookie.path.find(';') != std::string::npos)
    throw CookieFileError(Where(place, "cookie \"" + cookie.name + "\" has a path that does not begin with '/'"));
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), text::IsAsciiDigit);
}

// wget writes a site on another port than the default as "host:port"; a
// cookie goes to a host whatever its port, so the port is dropped. A bare
// IPv6 address has colons of its own and keeps them.
std::string_view WithoutPort(std::string_view domain) {
  size_t colon = domain.starts_with('[') ? domain.find("]:") : domain.find(':');
  if (colon == std::string_view::npos) return domain;
  if (domain.starts_with('[')) ++colon;
  if (domain.find(':', colon + 1) != std::string_view::npos || !AllDigits(domain.substr(colon + 1))) return domain;
  return domain.substr(0, colon);
}

// A domain as the file gives it: a leading dot means its subdomains too.
void SetDomain(Cookie& cookie, std::string_view domain) {
  if (domain.starts_with('.')) {
    cookie.host_only = false;
    domain.remove_prefix(1);
  }
  cookie.domain = text::ToLower(std::string(WithoutPort(domain)));
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

bool ReadFlag(std::string_view field, const std::string& place, const char* what) {
  if (text::EqualsIgnoringCase(field, "true")) return true;
  if (text::EqualsIgnoringCase(field, "false")) return false;
  throw CookieFileError(Where(place, std::string("the ") + what + " field is neither TRUE nor FALSE"));
}

int64_t ReadExpiry(std::string_view field, const std::string& place) {
  int64_t value = 0;
  bool negative = field.starts_with('-');
  if (negative) field.remove_prefix(1);
  if (field.empty()) throw CookieFileError(Where(place, "the expiry field is empty"));
  for (char c : field) {
    if (c < '0' || c > '9') throw CookieFileError(Where(place, "the expiry field is not a whole number of seconds"));
    value = std::min(kLatestExpiry, value * 10 + (c - '0'));
  }
  return negative ? -1 : value;  // a negative expiry is long past
}

// One line of seven tab-separated fields: domain, include-subdomains, path,
// secure, expiry (0 for a session cookie), name, value. Six fields are a
// cookie with an empty value, as curl reads them.
Cookie ReadNetscapeLine(std::string_view line, bool http_only, const std::string& place) {
  std::vector<std::string_view> fields = SplitTabs(line);
  if (fields.size() != 7 && fields.size() != 6) {
    throw CookieFileError(Where(place, "expected 7 tab-separated fields (domain, subdomains, path, secure, expiry, "
                                       "name, value), found " + std::to_string(fields.size())));
  }
  Cookie cookie;
  cookie.http_only = http_only;
  SetDomain(cookie, fields[0]);
  if (ReadFlag(fields[1], place, "include-subdomains")) cookie.host_only = false;
  cookie.path = std::string(fields[2]);
  cookie.secure = ReadFlag(fields[3], place, "secure");
  cookie.expires = ReadExpiry(fields[4], place);
  cookie.name = std::string(fields[5]);
  if (fields.size() == 7) cookie.value = std::string(fields[6]);
  return cookie;
}

std::vector<Cookie> ParseNetscape(std::string_view text) {
  std::vector<Cookie> cookies;
  cookies.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);  // no copies as it grows
  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    constexpr std::string_view kHttpOnly = "#HttpOnly_";
    bool http_only = line.starts_with(kHttpOnly);
    if (http_only) line.remove_prefix(kHttpOnly.size());
    if (line.find_first_not_of(" \t") == std::string_view::npos || (!http_only && line.starts_with('#'))) continue;
    std::string place = "line " + std::to_string(number);
    cookies.push_back(ReadNetscapeLine(line, http_only, place));
    Check(cookies.back(), place);
  }
  return cookies;
}

// Where byte `offset` of `text` lies, for a person: "line L, column C".
std::string LineAndColumn(std::string_view text, size_t offset) {
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

const Json* Member(const Json& object, const char* name) {
  auto found = object.find(name);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::string ReadString(const Json& object, const char* name, const std::string& place, std::string fallback) {
  const Json* member = Member(object, name);
  if (!member) return fallback;
  if (!member->is_string()) throw CookieFileError(Where(place, std::string("\"") + name + "\" is not a string"));
  return member->get<std::string>();
}

bool ReadBool(const Json& object, const char* name, const std::string& place, bool fallback) {
  const Json* member = Member(object, name);
  if (!member) return fallback;
  if (!member->is_boolean()) throw CookieFileError(Where(place, std::string("\"") + name + "\" is not true or false"));
  return member->get<bool>();
}

// Seconds since the epoch; "expires" as automation libraries write it (-1
// for a session cookie) or "expirationDate" as extensions do.
int64_t ReadJsonExpiry(const Json& object, const std::string& place) {
  for (const char* name : {"expires", "expirationDate"}) {
    const Json* member = Member(object, name);
    if (!member) continue;
    if (!member->is_number()) throw CookieFileError(Where(place, std::string("\"") + name + "\" is not a number"));
    double seconds = member->get<double>();
    if (seconds == -1 || seconds == 0) return 0;
    if (seconds < 0) return -1;
    return static_cast<int64_t>(std::min(std::floor(seconds), static_cast<double>(kLatestExpiry)));
  }
  return 0;
}

std::string ReadSameSite(const Json& object, const std::string& place) {
  std::string given = text::ToLower(ReadString(object, "sameSite", place, ""));
  if (given == "strict") return "Strict";
  if (given == "lax") return "Lax";
  if (given == "none" || given == "no_restriction") return "None";
  if (given.empty() || given == "unspecified") return "";
  throw CookieFileError(Where(place, "\"sameSite\" is none of Strict, Lax and None"));
}

Cookie ReadJsonCookie(const Json& object, const std::string& place) {
  if (!object.is_object()) throw CookieFileError(Where(place, "not an object with a cookie's members"));
  Cookie cookie;
  cookie.name = ReadString(object, "name", place, "");
  cookie.value = ReadString(object, "value", place, "");
  SetDomain(cookie, ReadString(object, "domain", place, ""));
  cookie.host_only = ReadBool(object, "hostOnly", place, cookie.host_only);
  cookie.path = ReadString(object, "path", place, "/");
  cookie.secure = ReadBool(object, "secure", place, false);
  cookie.http_only = ReadBool(object, "httpOnly", place, false);
  cookie.expires = ReadJsonExpiry(object, place);
  if (ReadBool(object, "session", place, false)) cookie.expires = 0;
  cookie.same_site = ReadSameSite(object, place);
  return cookie;
}

std::vector<Cookie> ParseJson(std::string_view text) {
  Json document;
  try {
    document = Json::parse(text);
  } catch (const Json::parse_error& error) {
    // The library's own message quotes what it read, which may be a value.
    size_t at = error.byte > 0 ? error.byte - 1 : 0;
    throw CookieFileError("not valid JSON at byte " + std::to_string(at) + " (" + LineAndColumn(text, at) + ")");
  }
  const Json* list = &document;
  if (document.is_object()) {
    list = Member(document, "cookies");
    if (!list) throw CookieFileError("a JSON object without a \"cookies\" array");
  }
  if (!list->is_array()) throw CookieFileError("the JSON holds no array of cookies");
  std::vector<Cookie> cookies;
  cookies.reserve(list->size());
  for (size_t i = 0; i < list->size(); ++i) {
    std::string place = "cookie " + std::to_string(i + 1) + " of the JSON array";
    cookies.push_back(ReadJsonCookie((*list)[i], place));
    Check(cookies.back(), place);
  }
  return cookies;
}

// An object, or an array of objects; a Netscape line may begin with '['
// too, for an IPv6 address.
bool LooksLikeJson(std::string_view text) {
  constexpr const char* kSpace = " \t\r\n";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) return false;
  size_t next = text.find_first_not_of(kSpace, first + 1);
  return text[first] == '{' || next == std::string_view::npos || text[next] == '{' || text[next] == ']';
}

// A "~" that reached us unexpanded was quoted in the shell.
std::string TildeHint(const std::string& path) {
  std::error_code ignored;
  if (!path.starts_with('~') || std::filesystem::exists(path, ignored)) return "";
  return "; \"~\" is expanded by the shell only when it is not quoted: write WEBCRATE_COOKIES=~/cookies.txt or "
         "$HOME/cookies.txt";
}

}  // namespace

std::vector<Cookie> ParseCookies(std::string_view text, int64_t now) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<Cookie> cookies = LooksLikeJson(text) ? ParseJson(text) : ParseNetscape(text);
  if (cookies.empty()) throw CookieFileError("it holds no cookies");
  size_t total = cookies.size();
  std::erase_if(cookies, [now](const Cookie& c) { return c.expires != 0 && c.expires <= now; });
  if (cookies.empty()) {
    throw CookieFileError("all " + std::to_string(total) +
                          " cookies in it have expired; log in again in the browser and export them anew");
  }
  return cookies;
}

std::vector<Cookie> ReadCookieFile(const std::string& path) {
  std::string text;
  try {
    text = os::ReadBounded(path, {kMaxFileBytes, kLongestSilence});
  } catch (const os::BoundedReadError& error) {
    if (error.TooLarge()) throw CookieFileError(std::string(error.what()) + ", too large for a cookie file");
    throw CookieFileError(error.what() + TildeHint(path), true);
  }
  return ParseCookies(text, static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace webcrate::fetch
