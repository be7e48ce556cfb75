// The scripts webcrate runs in the browser, kept as .js files beside this
// one and built into the program.
#pragma once

namespace webcrate::browser {

// serialize-dom.js: a function declaration, called on the document, that
// writes the settled DOM as HTML.
extern const char* const kSerializerScript;

// record-fonts.js: run before the page's scripts, with BINDING standing for
// the name of the protocol binding it reports to.
extern const char* const kFontRecorderScript;

// record-sheets.js: run before the page's scripts, with BINDING standing for
// the name of the protocol binding it reports to (see MadeSheets).
extern const char* const kSheetRecorderScript;

// keep-webgl-frames.js: run before the page's scripts.
extern const char* const kWebGlKeeperScript;

// page-activity.js: run before the page's scripts, with EVENT standing
// for the name of the event it tells webcrate's world what it saw with.
extern const char* const kPageActivityScript;

// settle-observer.js: run in webcrate's world of each document before the
// page's scripts, with EVENT as above; defines webcrateSettleState().
extern const char* const kSettleObserverScript;

// scroll-turn.js: a function expression, evaluated in the same world and
// called with its arguments as one object; one turn of a reader's wheel.
extern const char* const kScrollTurnScript;

}  // namespace webcrate::browser
