/*
 * Runs a small state machine over the tokens of a `src` descriptor to find when a listed font is
 * certain to be usable. Visit drops white space and everything up to the first colon, then routes
 * each token by nesting depth. Top-level tokens and closed functions move `step_` from kStart
 * through kUrl to kFormat, and anything out of that order leaves it at kNo until the entry ends.
 * Tokens must arrive in source order, since the state carries over between calls.
 */
#include "capture/css/FontSources.h"

#include <string_view>

#include "capture/text/Ascii.h"

namespace webcrate::css {
namespace {

bool IsOpener(TokenType type) {
  return type == TokenType::kFunction || type == TokenType::kOpenParen || type == TokenType::kOpenSquare ||
         type == TokenType::kOpenCurly;
}

bool IsCloser(TokenType type) {
  return type == TokenType::kCloseParen || type == TokenType::kCloseSquare || type == TokenType::kCloseCurly;
}

// The formats a browser that opens MHTML (Chromium's family, Firefox)
// reads without exception. "embedded-opentype", "svg", "collection" and the
// legacy "-variations" names are not among them.
bool EveryReaderTakes(std::string_view format) {
  for (std::string_view known : {"woff2", "woff", "truetype", "opentype"}) {
    if (text::EqualsIgnoringCase(format, known)) return true;
  }
  return false;
}

}  // namespace

void FontSources::Visit(const Token& t) {
  if (t.type == TokenType::kWhitespace) return;
  if (!after_colon_) {
    after_colon_ = t.type == TokenType::kColon;
    return;
  }
  if (depth_ > 0) {
    VisitInside(t);
  } else {
    VisitTopLevel(t);
  }
}

void FontSources::VisitTopLevel(const Token& t) {
  if (t.type == TokenType::kComma || IsCloser(t.type)) {
    EndEntry();
  } else if (t.type == TokenType::kUrl) {
    // An unquoted url() is one token with no closer to wait for; a quoted one is a function around
    // a string, judged in CloseFunction.
    step_ = step_ == Step::kStart && !t.value.empty() ? Step::kUrl : Step::kNo;
  } else if (IsOpener(t.type)) {
    depth_ = 1;
    arguments_ = 0;
    argument_ok_ = false;
    open_ = Open::kOther;
    if (t.type == TokenType::kFunction) {
      if (text::EqualsIgnoringCase(t.value, "url") || text::EqualsIgnoringCase(t.value, "src")) open_ = Open::kUrl;
      if (text::EqualsIgnoringCase(t.value, "format")) open_ = Open::kFormat;
    }
  } else {
    step_ = Step::kNo;  // anything else makes the entry one not counted on
  }
}

void FontSources::VisitInside(const Token& t) {
  // Only direct arguments count: format("woff2", "woff") has three, comma included, so
  // CloseFunction turns it down although the last one passes.
  if (depth_ == 1 && !IsCloser(t.type)) {
    ++arguments_;
    argument_ok_ = open_ == Open::kUrl      ? t.type == TokenType::kString && !t.value.empty()
                   : open_ == Open::kFormat ? (t.type == TokenType::kString || t.type == TokenType::kIdent) &&
                                                  EveryReaderTakes(t.value)
                                            : false;
  }
  if (IsOpener(t.type)) {
    ++depth_;
  } else if (IsCloser(t.type) && --depth_ == 0) {
    CloseFunction();
  }
}

void FontSources::CloseFunction() {
  const bool ok = arguments_ == 1 && argument_ok_;
  if (open_ == Open::kUrl) {
    step_ = step_ == Step::kStart && ok ? Step::kUrl : Step::kNo;
  } else if (open_ == Open::kFormat) {
    step_ = step_ == Step::kUrl && ok ? Step::kFormat : Step::kNo;
  } else {
    step_ = Step::kNo;  // tech(), local() or anything else
  }
}

void FontSources::EndEntry() {
  // Happens at the comma and is never undone, so later entries cannot unsettle the list.
  if (step_ == Step::kFormat) settled_ = true;
  step_ = Step::kStart;
}

}  // namespace webcrate::css
