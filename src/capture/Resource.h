// One resource of a capture: what was asked for, what came back, and what
// reading it found.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture/css/CssReferences.h"
#include "capture/html/HtmlScanner.h"
#include "capture/url/Url.h"

namespace webcrate::capture {

// How a resource is read. A frame is any nested document: iframe, frame,
// object or embed. A resource first met as kOther is read again as a
// document or stylesheet when a later reference says it is one.
enum class Role { kPage, kFrame, kStylesheet, kOther };

// What came back from a fetch that succeeded.
struct Fetched {
  url::Url final_url;      // after redirects
  std::string media_type;  // never empty
  std::string charset;     // "" when neither the server nor the body says
  std::string body;        // decoded, exactly as it will be archived
};

// What reading a document or stylesheet found, kept for the edits.
struct Scanned {
  std::optional<html::Document> document;   // pages and frames that are HTML
  std::optional<url::Url> base;             // what a document's references resolve against
  std::vector<css::Reference> css_references;  // a stylesheet's, with their positions
};

struct Resource {
  url::Url url;     // as referenced, without fragment; may carry credentials
  std::string key;  // url's href: one resource per address
  Role role = Role::kOther;
  int depth = 0;    // frame depth for documents, import depth for stylesheets
  std::vector<std::string> locations;  // each distinct reference, without credentials

  bool finished = false;
  std::optional<Fetched> fetched;  // set when the fetch succeeded
  Scanned scanned;
};

}  // namespace webcrate::capture
