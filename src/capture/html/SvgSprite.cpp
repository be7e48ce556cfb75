#include "capture/html/SvgSprite.h"

#include <algorithm>
#include <vector>

#include "capture/html/ElementNames.h"
#include "capture/html/QuotedAttribute.h"
#include "capture/html/ScanResult.h"
#include "capture/html/Tokenizer.h"
#include "capture/text/Ascii.h"
#include "capture/text/Splice.h"

namespace webcrate::html {

bool MayTakeSpriteIdPrefix(std::string_view id) {
  id.remove_prefix(std::min(id.find_first_not_of('x'), id.size()));
  return id.starts_with(kSpriteIdPrefix);
}

namespace {

// `value` with each url(#x) turned into url(#<prefix>x); the reference may
// be quoted and padded with white space, as CSS allows.
std::string PrefixUrlFragments(std::string_view value, const std::string& prefix) {
  std::string out;
  size_t at = 0;
  for (size_t found = value.find("url("); found != std::string_view::npos; found = value.find("url(", at)) {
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

// The edits of one element's attributes inside the root: ids, references
// to them by href or xlink:href, and url(#id) in any value.
void PrefixAttributes(const Tokenizer& tokenizer, const Token& tag, const std::string& prefix,
                      std::vector<text::Splice>& splices) {
  std::string name_buffer, value_buffer;
  for (const Attribute& a : tag.attributes) {
    if (a.quoted_value.empty()) continue;  // no value written
    std::string_view name = tokenizer.TextOf(a.name, TextKind::kName, name_buffer);
    std::string_view value = tokenizer.TextOf(a.value, TextKind::kAttributeValue, value_buffer);
    std::string replaced;
    if (name == "id") {
      replaced = prefix + std::string(value);
    } else if ((name == "href" || name == "xlink:href") && !value.empty() && value[0] == '#') {
      replaced = "#" + prefix + std::string(value.substr(1));
    } else if (value.find("url(") != std::string_view::npos) {
      replaced = PrefixUrlFragments(value, prefix);
    } else {
      continue;
    }
    splices.push_back({a.quoted_value.begin, a.quoted_value.end, QuoteAttribute(replaced)});
  }
}

}  // namespace

std::optional<std::string> PrefixedSpriteContent(std::string_view original, const std::string& prefix) {
  const std::string_view svg = original.substr(0, kMaxScannedBytes);
  Tokenizer tokenizer(svg);
  std::optional<size_t> begin;  // just after the root's start tag
  size_t end = svg.size();      // its end tag, or the end of the file
  size_t depth = 0;             // <svg> elements open
  std::vector<text::Splice> splices;
  std::string name, name_buffer;
  for (;;) {
    const Token& token = tokenizer.Next();
    if (token.type == TokenType::kEndOfFile || token.type == TokenType::kNeedMoreInput) break;
    if (token.type != TokenType::kStartTag && token.type != TokenType::kEndTag) continue;
    name.assign(tokenizer.TextOf(token.text, TextKind::kName, name_buffer));
    const bool start = token.type == TokenType::kStartTag;
    if (!begin) {
      // Before the root, HTML: a <title> or <style> holds text, not tags.
      if (start && name == "svg") {
        begin = token.source.end;
        if (token.self_closing) {
          end = *begin;
          break;
        }
        depth = 1;
        tokenizer.SetCdataAllowed(true);
      } else if (start) {
        if (std::optional<TokenizerState> state = ElementTraits(name).ContentState()) tokenizer.SetState(*state);
      }
      continue;
    }
    if (start) {
      if (name == "svg" && !token.self_closing) ++depth;
      PrefixAttributes(tokenizer, token, prefix, splices);
    } else if (name == "svg" && --depth == 0) {
      end = token.source.begin;
      break;
    }
  }
  if (!begin) return std::nullopt;
  std::vector<text::Splice> inside;
  for (text::Splice& s : splices) {
    s.begin -= *begin;
    s.end -= *begin;
    inside.push_back(std::move(s));
  }
  return text::ApplySplices(svg.substr(*begin, end - *begin), std::move(inside));
}

}  // namespace webcrate::html
