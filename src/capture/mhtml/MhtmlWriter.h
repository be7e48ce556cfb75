// Serializes a captured page as MHTML (RFC 2557): one multipart/related
// message whose first part is the page, every line ending in CRLF, the whole
// text 7-bit ASCII.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace webcrate::mhtml {

struct Part {
  std::string content_type;  // "text/html", "image/png", ... (no parameters)
  std::string charset;       // "" when unknown; never used to transcode
  std::string location;      // absolute URL, without credentials
  std::string body;          // exact decoded bytes
};

struct Header {
  std::string snapshot_location;  // the page URL, without credentials
  std::string subject;            // the page title in UTF-8 ("" for none)
  std::time_t date = 0;
};

// True for types sent quoted-printable (text/*, JavaScript, SVG, XML, JSON);
// everything else is base64.
bool IsTextType(const std::string& content_type);

// Serializes the message. Parts are consumed: each body is released as soon
// as it is encoded, so peak memory stays near the size of the output.
std::string WriteMhtml(const Header& header, std::vector<Part>&& parts);

}  // namespace webcrate::mhtml
