#include "capture/html/SvgSprite.h"

#include <gumbo.h>

#include <vector>

#include "capture/html/HtmlScanner.h"
#include "capture/html/ParsedHtml.h"
#include "capture/text/Ascii.h"
#include "capture/text/Splice.h"

namespace webcrate::html {
namespace {

// `value` with each url(#x) turned into url(#<prefix>x); the reference may
// be quoted and padded with white space, as CSS allows.
std::string PrefixUrlFragments(const std::string& value, const std::string& prefix) {
  std::string out;
  size_t at = 0;
  for (size_t found = value.find("url("); found != std::string::npos; found = value.find("url(", at)) {
    size_t hash = found + 4;
    while (hash < value.size() && text::IsAsciiWhitespace(value[hash])) ++hash;
    if (hash < value.size() && (value[hash] == '"' || value[hash] == '\'')) ++hash;
    if (hash >= value.size() || value[hash] != '#') {
      out.append(value, at, found + 4 - at);
      at = found + 4;
      continue;
    }
    out.append(value, at, hash + 1 - at);
    out += prefix;
    at = hash + 1;
  }
  out.append(value, at);
  return out;
}

}  // namespace

std::optional<std::string> PrefixedSpriteContent(std::string_view original,
                                                 const std::string& prefix) {
  ParsedHtml parsed(original);
  std::string_view svg = parsed.Source();
  auto offset = [&](const char* p) { return static_cast<size_t>(p - svg.data()); };
  auto in_source = [&](const GumboStringPiece& piece) {
    return piece.data != nullptr && piece.data >= svg.data() &&
           piece.data + piece.length <= svg.data() + svg.size();
  };

  const GumboElement* root = nullptr;
  std::vector<text::Splice> splices;
  std::vector<const GumboNode*> stack{parsed.Root()};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT) continue;
    const GumboElement& e = node->v.element;
    if (!root && e.tag == GUMBO_TAG_SVG) root = &e;
    if (root) {
      for (unsigned i = 0; i < e.attributes.length; ++i) {
        auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        if (&e == root || !in_source(a->original_value) || a->value_start.offset == 0) continue;
        std::string name = a->name;
        std::string value = a->value;
        std::string replaced;
        if (name == "id") {
          replaced = prefix + value;
        } else if (name == "href" && !value.empty() && value[0] == '#') {
          replaced = "#" + prefix + value.substr(1);
        } else if (value.find("url(") != std::string::npos) {
          replaced = PrefixUrlFragments(value, prefix);
        } else {
          continue;
        }
        size_t begin = offset(a->original_value.data);
        splices.push_back({begin, begin + a->original_value.length, QuoteAttribute(replaced)});
      }
    }
    for (unsigned i = e.children.length; i > 0; --i)
      stack.push_back(static_cast<const GumboNode*>(e.children.data[i - 1]));
  }
  if (!root || !in_source(root->original_tag) || root->original_tag.length == 0) return std::nullopt;
  size_t begin = offset(root->original_tag.data) + root->original_tag.length;
  size_t end = in_source(root->original_end_tag) && root->original_end_tag.length > 0
                   ? offset(root->original_end_tag.data)
                   : svg.size();
  if (end < begin) return std::nullopt;
  std::vector<text::Splice> inside;
  for (text::Splice& s : splices) {
    if (s.begin >= begin && s.end <= end) {
      s.begin -= begin;
      s.end -= begin;
      inside.push_back(std::move(s));
    }
  }
  return text::ApplySplices(svg.substr(begin, end - begin), std::move(inside));
}

}  // namespace webcrate::html
