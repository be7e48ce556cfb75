// The file names pages get: a given title made safe, and one made from
// the address when the list gives none.
#include "batch/list/Titles.h"

#include <gtest/gtest.h>

#include "capture/text/Utf8.h"

namespace webcrate::batch {
namespace {

struct TitleCase {
  std::string in;
  std::string out;
};

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    text::DecodedCodePoint decoded = text::DecodeUtf8(text, i);
    if (!decoded.valid) return false;
    i += decoded.length;
  }
  return true;
}

TEST(SafeTitle, Table) {
  const TitleCase cases[] = {
      {"Plain title", "Plain title"},
      {"  padded \t\r\n", "padded"},
      {"AC/DC / Live", "AC_DC _ Live"},
      {"tab\there, line\nbreak", "tab_here, line_break"},
      {std::string("nul\0in", 6), "nul_in"},
      {"del\x7F" "c1\xC2\x85" "end", "del_c1_end"},
      {"bad\xFF" "byte, cut \xE2\x82", "bad_byte, cut __"},
      {"Zürich – 東京 😀", "Zürich – 東京 😀"},
      {"a\\b:c*?<>|\"quoted\"", "a\\b:c*?<>|\"quoted\""},  // all allowed on Linux
      {".hidden", ".hidden"},
      {"...", "..."},
      {"___", "___"},
      {".", ""},
      {" .. ", ""},
      {"", ""},
      {" \t\n", ""},
      {std::string(300, 'a'), std::string(200, 'a')},
      {std::string(199, 'a') + "é", std::string(199, 'a')},          // no half character
      {std::string(98, 'a') + std::string(10, ' ') + std::string(150, 'b'),
       std::string(98, 'a') + std::string(10, ' ') + std::string(92, 'b')},  // inner spaces stay
      {std::string(195, 'a') + "     b", std::string(195, 'a')},    // the cut leaves spaces, dropped
  };
  for (const TitleCase& c : cases) {
    std::string safe = SafeTitle(c.in);
    EXPECT_EQ(safe, c.out) << "title \"" << c.in << "\"";
    EXPECT_LE(safe.size(), kMaxTitleBytes);
    EXPECT_TRUE(IsValidUtf8(safe)) << safe;
  }
  // 101 two-byte characters: 202 bytes, cut to 200.
  std::string accents;
  for (int i = 0; i < 101; ++i) accents += "é";
  EXPECT_EQ(SafeTitle(accents), accents.substr(0, 200));
}

TEST(TitleFromAddress, Table) {
  const TitleCase cases[] = {
      {"https://www.example.org/blog/post-1?p=2", "example.org_blog_post-1_p_2"},
      {"https://example.org/", "example.org"},
      {"  https://example.org/a  ", "example.org_a"},
      {"HTTPS://WWW.Example.ORG/Path/CASE", "example.org_Path_CASE"},
      {"http://user:secret@Example.com:8080/a%20b/?x=1&y=#frag", "example.com_8080_a b_x_1_y"},
      {"https://www2.example.org/", "www2.example.org"},
      {"https://ja.wikipedia.org/wiki/%E6%97%A5%E6%9C%AC", "ja.wikipedia.org_wiki_日本"},
      {"https://example.org/caf%c3%a9", "example.org_café"},
      {"https://example.org/%FF%FE/x", "example.org_%FF%FE_x"},
      {"https://example.org/cut%E6%97", "example.org_cut%E6%97"},
      {"https://example.org/100%", "example.org_100%"},
      {"https://example.org/a%2Fb%00c%0Ad", "example.org_a_b_c_d"},
      {"https://example.org/a*b\\c\"d<e>f|g:h", "example.org_a_b_c_d_e_f_g_h"},
      {"https://example.org/café", "example.org_café"},
      {"https://example.org/a\xFF" "b", "example.org_a_b"},
      {"https://example.org/...", "example.org"},
      {"https://example.org/.../x/", "example.org_..._x"},
      {"https://[::1]:8000/", "[_1]_8000"},
      {"file:///home/me/page.html", "home_me_page.html"},
      {"example.org/no-scheme", "example.org_no-scheme"},
      {"https://www./", "page"},
      {"https://example.org/#only-a-fragment", "example.org"},
      {"", "page"},
      {"///", "page"},
  };
  for (const TitleCase& c : cases) {
    std::string title = TitleFromAddress(c.in);
    EXPECT_EQ(title, c.out) << "address \"" << c.in << "\"";
    EXPECT_EQ(SafeTitle(title), title) << "address \"" << c.in << "\"";
  }
}

TEST(TitleFromAddress, LongAddressesAreCutAndTold) {
  const std::string base = "https://example.org/";
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "é";
  const std::string addresses[] = {
      base + std::string(300, 'a') + "/one",
      base + std::string(300, 'a') + "/two",
      base + accents + "?q=" + std::string(100, 'a'),
      base + std::string(178, 'a') + "/////////" + std::string(50, 'b'),
  };
  std::vector<std::string> titles;
  for (const std::string& address : addresses) {
    std::string title = TitleFromAddress(address);
    SCOPED_TRACE(address);
    EXPECT_LE(title.size(), kMaxTitleBytes);
    ASSERT_GE(title.size(), 9u);
    std::string suffix = title.substr(title.size() - 9);
    EXPECT_EQ(suffix[0], '_');
    EXPECT_EQ(suffix.find_first_not_of("0123456789abcdef", 1), std::string::npos) << suffix;
    EXPECT_EQ(title.substr(0, 12), "example.org_");
    EXPECT_EQ(SafeTitle(title), title);
    EXPECT_TRUE(IsValidUtf8(title));
    EXPECT_EQ(TitleFromAddress(address), title);  // the same address, the same name
    titles.push_back(title);
  }
  EXPECT_NE(titles[0], titles[1]);
  EXPECT_EQ(titles[0].substr(0, 191), titles[1].substr(0, 191));
  // The cut falls on a run of '_' at the end: dropped before the hash.
  EXPECT_EQ(titles[3].substr(0, titles[3].size() - 9), "example.org_" + std::string(178, 'a'));
  // Exactly the bound needs no hash.
  std::string fits = base + std::string(kMaxTitleBytes - 12, 'f');
  EXPECT_EQ(TitleFromAddress(fits), "example.org_" + std::string(kMaxTitleBytes - 12, 'f'));
}

}  // namespace
}  // namespace webcrate::batch
