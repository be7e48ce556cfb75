#include "capture/edits/EncodingDeclaration.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "capture/html/ReferenceScanner.h"
#include "capture/text/Splice.h"

namespace webcrate::capture {
namespace {

using encoding::Encoding;

// The page as the archive holds it once its declaration is in.
std::string Declared(const std::string& body, Encoding read_in, html::Syntax syntax = html::Syntax::kHtml) {
  const html::ScanResult doc = html::ScanReferences(body, syntax);
  std::optional<text::Splice> splice = EncodingDeclaration(body, doc, read_in, syntax);
  if (!splice) return body;
  return text::ApplySplices(body, {*splice});
}

struct Case {
  const char* what;
  std::string body;
  Encoding read_in;
  html::Syntax syntax;
  std::string archived;
};

TEST(EncodingDeclaration, PageSaysTheEncodingItWasReadIn) {
  const auto html = html::Syntax::kHtml;
  const auto xml = html::Syntax::kXml;
  const Case cases[] = {
      {"header beat the meta", "<!DOCTYPE html><head><meta charset=gb2312><title>t</title>", Encoding::kUtf8, html,
       "<!DOCTYPE html><head><meta charset=\"UTF-8\"><meta charset=gb2312><title>t</title>"},
      {"meta agrees (any label)", "<head><meta charset=latin1>", Encoding::kWindows1252, html,
       "<head><meta charset=latin1>"},
      {"http-equiv agrees", "<head><meta http-equiv=Content-Type content='text/html; charset=utf-8'>",
       Encoding::kUtf8, html, "<head><meta http-equiv=Content-Type content='text/html; charset=utf-8'>"},
      {"no meta, no head", "<p>x", Encoding::kWindows1252, html, "<meta charset=\"windows-1252\"><p>x"},
      // A <meta> naming UTF-16 makes a document read as UTF-8.
      {"meta says utf-16", "<head><meta charset=utf-16>", Encoding::kUtf8, html, "<head><meta charset=utf-16>"},
      {"bom rules", "\xEF\xBB\xBF<head><meta charset=gb2312>", Encoding::kUtf8, html,
       "\xEF\xBB\xBF<head><meta charset=gb2312>"},
      {"utf-16 without bom", std::string("<\0p\0", 4), Encoding::kUtf16Le, html,
       std::string("\xFF\xFE<\0p\0", 6)},
      {"iso-2022-jp reading ascii", "<head>\x1B$B$3\x1B(B", Encoding::kIso2022Jp, html,
       "<head><meta charset=\"ISO-2022-JP\">\x1B$B$3\x1B(B"},
      {"xml utf-8 undeclared", "<svg/>", Encoding::kUtf8, xml, "<svg/>"},
      {"xml undeclared", "<svg/>", Encoding::kWindows1252, xml,
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><svg/>"},
      {"xml encoding disagrees", "<?xml version='1.0' encoding='utf-8'?><svg/>", Encoding::kWindows1252, xml,
       "<?xml version='1.0' encoding=\"windows-1252\"?><svg/>"},
      {"xml encoding agrees", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><svg/>", Encoding::kUtf8, xml,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><svg/>"},
      {"xml without encoding", "<?xml version=\"1.0\" standalone=\"yes\"?><svg/>", Encoding::kShiftJis, xml,
       "<?xml version=\"1.0\" encoding=\"Shift_JIS\" standalone=\"yes\"?><svg/>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Declared(c.body, c.read_in, c.syntax), c.archived) << c.what;
}

TEST(EncodingDeclaration, NothingWhereAsciiWouldNotReadAsAscii) {
  // Inside two-byte JIS an ASCII <meta> would read as kanji.
  const std::string jis = "<!--\x1B$B--><head>";
  EXPECT_EQ(Declared(jis, Encoding::kIso2022Jp), jis);
  EXPECT_EQ(Declared("<p>x", Encoding::kReplacement), "<p>x");
}

}  // namespace
}  // namespace webcrate::capture
