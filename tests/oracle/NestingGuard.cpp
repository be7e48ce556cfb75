/*
 * Scans HTML once from left to right, keeping a stack of open element names, and blanks the '<' of
 * a start tag that would nest deeper than max_depth, so that it reads as text. One byte replaces
 * one byte, so offsets in the input and the copy agree. The `open` counts mirror the stack and
 * must change with it; they let an unmatched end tag be dismissed without walking the stack.
 */
#include "NestingGuard.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace webcrate::html {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsNameEnd(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>';
}

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsVoid(std::string_view name) {
  return OneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                      "param", "source", "track", "wbr", "keygen", "basefont", "bgsound", "frame"});
}

bool IsRawText(std::string_view name) {
  return OneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                      "noframes", "plaintext"});
}

// Whether a start tag `name` implicitly ends an open element `open` (a new
// list item ends the last one, a new row ends the last cell and row, ...).
bool Closes(std::string_view name, std::string_view open) {
  if (name == open) {
    return OneOf(name, {"p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "tbody",
                        "thead", "tfoot", "rb", "rt", "rp", "rtc", "a", "nobr"});
  }
  if (OneOf(name, {"dt", "dd"})) return OneOf(open, {"dt", "dd"});
  if (OneOf(name, {"td", "th"})) return OneOf(open, {"td", "th"});
  // Ends only the cell; the caller's loop then asks again about the row. With table, tr, td open,
  // a new tr pops td, then tr by the equal-name rule, and stops at table.
  if (name == "tr") return OneOf(open, {"td", "th"});
  if (OneOf(name, {"tbody", "thead", "tfoot"})) return OneOf(open, {"td", "th", "tr", "tbody", "thead", "tfoot"});
  if (name == "optgroup") return open == "option";
  return false;
}

std::string LowerName(std::string_view html, size_t& i) {
  std::string name;
  // Leaves `i` on the character that ended the name, where SkipTag takes over.
  while (i < html.size() && !IsNameEnd(html[i])) {
    char c = html[i++];
    name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return name;
}

// Skips attributes to just after the tag's '>' (quotes may hide a '>').
size_t SkipTag(std::string_view html, size_t i) {
  char quote = 0;
  for (; i < html.size(); ++i) {
    char c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      // Only a quote that starts a value opens quoting.
      if (i > 0 && html[i - 1] == '=') quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  // A tag without its '>' takes the rest of the input, which ends the scan.
  return html.size();
}

size_t FindCaseInsensitive(std::string_view html, std::string_view needle, size_t from) {
  auto it = std::search(html.begin() + static_cast<std::ptrdiff_t>(std::min(from, html.size())),
                        html.end(), needle.begin(), needle.end(), [](char a, char b) {
                          // Only the text is folded, so `needle` must already be lower case.
                          if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
                          return a == b;
                        });
  return it == html.end() ? std::string_view::npos : static_cast<size_t>(it - html.begin());
}

}  // namespace

std::optional<std::string> LimitNesting(std::string_view html, size_t max_depth) {
  std::vector<std::string> stack;
  std::unordered_map<std::string, size_t> open;  // name -> how many on the stack
  std::optional<std::string> copy;
  size_t i = 0;
  while (i < html.size()) {
    size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) break;
    i = lt + 1;
    if (html.compare(lt, 4, "<!--") == 0) {
      size_t end = html.find("-->", lt + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    if (i < html.size() && (html[i] == '!' || html[i] == '?')) {
      size_t end = html.find('>', i);
      i = end == std::string_view::npos ? html.size() : end + 1;
      continue;
    }
    bool closing = i < html.size() && html[i] == '/';
    if (closing) ++i;
    // A '<' with no letter after it is plain text; `i` is already past it, so the scan moves on.
    if (i >= html.size() || !IsAlpha(html[i])) continue;
    std::string name = LowerName(html, i);
    i = SkipTag(html, i);
    if (closing) {
      auto found = open.find(name);
      // A count can be zero because entries stay in the map after their last element is popped.
      if (found == open.end() || found->second == 0) continue;
      // The count above proves a match is on the stack. With div, p, b open, "</div>" pops b, p
      // and div.
      while (!stack.empty()) {  // each element is popped at most once
        std::string top = std::move(stack.back());
        stack.pop_back();
        --open[top];
        if (top == name) break;
      }
      continue;
    }
    if (IsVoid(name)) continue;
    // Comes before the depth test, so a long run of unclosed li siblings stays at one depth.
    while (!stack.empty() && Closes(name, stack.back())) {
      --open[stack.back()];
      stack.pop_back();
    }
    if (stack.size() >= max_depth) {
      // The input is copied only at the first tag over the limit. With max_depth 2, "<b><i><u>x"
      // becomes "<b><i> u>x"; the blanked u is not pushed.
      if (!copy) copy.emplace(html);
      (*copy)[lt] = ' ';
      continue;
    }
    if (IsRawText(name)) {
      // Markup inside raw text must not count. The element is never pushed, so its end tag,
      // scanned next, matches nothing and is ignored.
      size_t end = FindCaseInsensitive(html, "</" + name, i);
      i = end == std::string_view::npos ? html.size() : end;
      continue;
    }
    stack.push_back(name);
    ++open[name];
  }
  // Empty when no tag was blanked, so the caller can go on using `html`.
  return copy;
}

}  // namespace webcrate::html
