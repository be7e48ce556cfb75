// Reading what a fetch brought back: the resource's address, media type
// and charset, and for documents and stylesheets the references they make.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture/Resource.h"
#include "capture/encoding/Encoding.h"
#include "capture/fetch/Fetcher.h"
#include "capture/html/ScanResult.h"
#include "capture/html/ReferenceScanner.h"
#include "capture/url/Url.h"

namespace webcrate::capture {

// A reference found in a document or stylesheet, ready to queue.
struct FoundReference {
  std::string url;  // as written
  url::Url base;    // what it resolves against
  Role role = Role::kOther;
  fetch::Accept accept = fetch::Accept::kAny;
  // A url() in this custom property's value: the browser resolves it where
  // var() reads the property, so it is also tried against each such base.
  std::string custom_property;
  // An @property initial-value, also tried against the document's base.
  bool initial_value = false;
  // The encoding of the document or stylesheet it stands in, for its query;
  // nullopt for UTF-8.
  std::optional<encoding::Encoding> encoding;
};

// var(--name) read where urls resolve against `base`.
struct VarUse {
  std::string name;
  url::Url base;
};

struct References {
  std::vector<FoundReference> found;
  std::vector<VarUse> var_uses;
};

// What `ref`, found in a document at `document_url` whose references
// resolve against `base`, asks for; written into `out` (twice for a legacy
// kind before the first <base href>, which may resolve either way).
// `query_encoding`: the document's, nullopt for UTF-8.
void AddFound(const html::Reference& ref, const url::Url& document_url, const url::Url& base,
              std::optional<encoding::Encoding> query_encoding, std::vector<FoundReference>& out);

// Records a successful `response` on `resource`. The media type comes from
// the server, else the file name's extension, else the body's first bytes.
void TakeResponse(Resource& resource, fetch::Response&& response);

// Scans a document or stylesheet that has arrived (as its role says) and
// returns its references, keeping what the archive's edits need in
// `resource.scanned`. Other resources have none. `arrived`: the scanner
// that read the document's raw bytes as they came, finished here instead of
// scanning again when the document reads as those very bytes.
References ReadReferences(Resource& resource, html::ReferenceScanner* arrived = nullptr);

}  // namespace webcrate::capture
