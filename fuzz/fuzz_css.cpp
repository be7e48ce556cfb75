// The CSS tokenizer and reference finder on arbitrary bytes, and the round
// trip an archive depends on: rewrite every reference, find them again, and
// each must come back pointing at its new address.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture/css/CssReferences.h"
#include "capture/css/CssTokenizer.h"

namespace {

// A new address as the engine writes one: printable ASCII, here with every
// character CSS strings and url() treat specially.
std::string NewUrl(const std::string& old, size_t index) {
  std::string url = "cid:" + std::to_string(index) + "/\"'() \\;{}";
  for (char c : old) {
    if (c > 0x20 && c < 0x7f) url += c;
  }
  return url;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view css(reinterpret_cast<const char*>(data), size);
  std::vector<webcrate::css::Token> tokens = webcrate::css::Tokenize(css);
  if (tokens.empty() || tokens.back().type != webcrate::css::TokenType::kEof) std::abort();
  size_t at = 0;
  for (const auto& t : tokens) {
    if (t.begin < at || t.end < t.begin || t.end > size) std::abort();
    at = t.end;
  }

  std::vector<webcrate::css::Reference> refs = webcrate::css::ScanStylesheet(css).references;
  at = 0;
  for (const auto& r : refs) {
    if (r.begin < at || r.end <= r.begin || r.end > size) std::abort();
    at = r.end;
  }

  // Rewrite from the end so earlier offsets stay valid.
  std::string rewritten(css);
  std::vector<std::string> urls;
  for (size_t i = 0; i < refs.size(); ++i) urls.push_back(NewUrl(refs[i].url, i));
  for (size_t i = refs.size(); i-- > 0;) {
    std::string text = webcrate::css::RewriteReference(css, refs[i], urls[i]);
    rewritten.replace(refs[i].begin, refs[i].end - refs[i].begin, text);
  }
  std::vector<webcrate::css::Reference> again = webcrate::css::ScanStylesheet(rewritten).references;
  if (again.size() != refs.size()) std::abort();
  for (size_t i = 0; i < refs.size(); ++i) {
    if (again[i].kind != refs[i].kind || again[i].url != urls[i]) std::abort();
  }
  return 0;
}
