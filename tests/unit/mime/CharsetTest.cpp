#include "capture/mime/Charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace webcrate::mime {
namespace {

using namespace std::string_literals;

// A page title as a reader sees it: the declared charset's bytes as UTF-8.
TEST(ToUtf8, DecodesWhatBrowsersDecode) {
  const struct {
    const char* name;
    std::string bytes;
    const char* charset;
    std::optional<std::string> text;
  } cases[] = {
      {"windows-1252", "caf\xE9 \x80 5"s, "windows-1252", "caf\xC3\xA9 \xE2\x82\xAC 5"},
      // Labels browsers read as windows-1252: its curly quotes and euro
      // sign, not the C1 controls or the failure a strict decoder gives.
      {"iso-8859-1 as windows-1252", "\x93hi\x94"s, "iso-8859-1", "\xE2\x80\x9Chi\xE2\x80\x9D"},
      {"latin1 as windows-1252", "\x80"s, "latin1", "\xE2\x82\xAC"},
      {"us-ascii as windows-1252", "caf\xE9 \x85"s, "us-ascii", "caf\xC3\xA9 \xE2\x80\xA6"},
      {"ascii as windows-1252", "\x99"s, "ascii", "\xE2\x84\xA2"},
      {"shift_jis", "\x93\xFA\x96\x7B"s, "shift_jis", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"utf-16le", "h\0i\0"s, "utf-16le", "hi"},
      {"utf-16be", "\0h\0i"s, "utf-16be", "hi"},
      {"utf-8 passes through", "caf\xC3\xA9"s, "utf-8", "caf\xC3\xA9"},
      {"empty text", ""s, "windows-1252", ""},
      // A title read from the first bytes of a page may end inside a
      // character: the partial character is dropped, the rest kept.
      {"utf-8 cut inside a character", "caf\xC3"s, "utf-8", "caf"},
      {"shift_jis cut inside a character", "\x93\xFA\x96"s, "shift_jis", "\xE6\x97\xA5"},
      {"utf-16le cut inside a unit", "h\0i"s, "utf-16le", "h"},
      // Unknown labels and bytes that are not text in the charset.
      {"unknown charset", "abc"s, "x-no-such-charset", std::nullopt},
      {"invalid utf-8 inside", "a\xFF" "b"s, "utf-8", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ToUtf8(c.bytes, c.charset), c.text) << c.name;
}

// Text in these is taken as it stands; any other label goes through ToUtf8.
TEST(IsUtf8Label, OnlyUtf8LabelsAndNoLabel) {
  const struct {
    const char* charset;
    bool utf8;
  } cases[] = {
      {"", true},
      {"utf-8", true},
      {"utf8", true},
      {"unicode-1-1-utf-8", true},
      {"us-ascii", false},  // read as windows-1252, so bytes above 0x7F differ
      {"ascii", false},
      {"iso-8859-1", false},
      {"windows-1252", false},
      {"utf-16le", false},
      {"shift_jis", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtf8Label(c.charset), c.utf8) << c.charset;
}

}  // namespace
}  // namespace webcrate::mime
