// One resource of a capture: what was asked for, what came back, and what
// reading it found.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture/css/CssReferences.h"
#include "capture/encoding/Encoding.h"
#include "capture/html/ScanResult.h"
#include "capture/url/Url.h"

namespace webcrate::capture {

// How a resource is read. A frame is any nested document: iframe, frame,
// object or embed. A resource first met as kOther is read again as a
// document or stylesheet when a later reference says it is one.
enum class Role { kPage, kFrame, kStylesheet, kOther };

// What came back from a fetch that succeeded.
struct Fetched {
  url::Url final_url;             // after redirects
  std::string media_type;         // never empty
  std::string transport_charset;  // the server's charset label, "" for none
  // What the archive's part declares: the encoding a document or stylesheet
  // was read in, else the server's label; "" when nothing says.
  std::string charset;
  std::string body;  // Content-Encoding undone, exactly as it will be archived
};

// What reading a document or stylesheet found, kept for the edits.
struct Scanned {
  std::optional<html::ScanResult> document;   // pages and frames that are HTML
  std::optional<url::Url> base;             // what a document's references resolve against
  std::vector<css::Reference> css_references;  // a stylesheet's, with their positions
  // What the document or stylesheet was read in; nullopt for a document
  // that declares nothing, read as UTF-8 as it always was.
  std::optional<encoding::Encoding> encoding;
};

struct Resource {
  url::Url url;     // as referenced, without fragment; may carry credentials
  std::string key;  // url's href: one resource per address
  Role role = Role::kOther;
  int depth = 0;    // frame depth for documents, import depth for stylesheets
  std::vector<std::string> locations;  // each distinct reference, without credentials
  // The encoding of what referenced it first: a stylesheet's fallback, and a
  // same-origin frame's when it declares none.
  std::optional<encoding::Encoding> referrer_encoding;
  // The base of the document a stylesheet serves, for what resolves there
  // (an @property initial value).
  std::optional<url::Url> document_base;

  bool finished = false;
  std::optional<Fetched> fetched;  // set when the fetch succeeded
  Scanned scanned;
};

}  // namespace webcrate::capture
