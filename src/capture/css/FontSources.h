// Follows an @font-face `src` list entry by entry, to tell when a browser
// that opens an archive already has a source it will use: the entries after
// it are fallbacks that such a browser never reads.
#pragma once

#include <cstddef>

#include "capture/css/CssTokenizer.h"

namespace webcrate::css {

class FontSources {
 public:
  // Each token of the descriptor after its name (`src`), up to the `;` or
  // `}` that ends it.
  void Visit(const Token& t);
  // True once an earlier entry is a url with a single format() that every
  // such browser reads (woff2, woff, truetype, opentype), and no tech().
  // Entries whose format is not stated are never taken for granted.
  bool Settled() const { return settled_; }

 private:
  // What the entry being read has shown so far, at its own level.
  enum class Step { kStart, kUrl, kFormat, kNo };
  // The function open at the list's level, and what lies inside it.
  enum class Open { kUrl, kFormat, kOther };

  void VisitTopLevel(const Token& t);
  void VisitInside(const Token& t);
  void CloseFunction();
  void EndEntry();

  bool after_colon_ = false;
  bool settled_ = false;
  Step step_ = Step::kStart;
  size_t depth_ = 0;
  Open open_ = Open::kOther;
  size_t arguments_ = 0;      // tokens directly inside, other than white space
  bool argument_ok_ = false;  // the single argument is what `open_` wants
};

}  // namespace webcrate::css
