// The scripts webcrate runs in the browser, kept as .js files beside this
// one and built into the program with their names filled in
// (cmake/PageScripts.cmake), and those names.
#pragma once

namespace webcrate::browser {

// The event page-activity.js tells webcrate's world what it saw with.
extern const char* const kActivityEvent;
// The protocol bindings record-fonts.js and record-sheets.js report to.
extern const char* const kFontBinding;
extern const char* const kSheetBinding;

// serialize-dom.js (with parse-back.js): a function declaration, called on
// the document, that writes the settled DOM as HTML. The program calls it
// through kSerializerCallScript; the parse-back test reads it alone.
extern const char* const kSerializerScript;
// serializer-call.js: the serializer, as called with the closed shadow
// roots' hosts and roots after its options.
extern const char* const kSerializerCallScript;

// record-fonts.js: run before the page's scripts.
extern const char* const kFontRecorderScript;

// record-sheets.js: run before the page's scripts (see MadeSheets).
extern const char* const kSheetRecorderScript;

// keep-webgl-frames.js: run before the page's scripts.
extern const char* const kWebGlKeeperScript;

// page-activity.js: run before the page's scripts.
extern const char* const kPageActivityScript;

// settle-observer.js: run in webcrate's world of each document before the
// page's scripts; defines webcrateSettleState().
extern const char* const kSettleObserverScript;

// settle-state.js: what settle-observer.js says of the document (an
// object), or null where that world has not run it.
extern const char* const kSettleStateExpression;

// scroll-turn.js: a function expression, evaluated in the same world and
// called with its arguments as one object; one turn of a reader's wheel.
extern const char* const kScrollTurnScript;

// scroll-top.js: back to the top, in the same world, once scrolled.
extern const char* const kScrollTopScript;

}  // namespace webcrate::browser
