#include "capture/fetch/AcceptLanguage.h"
#include "os/Locale.h"

#include <gtest/gtest.h>

namespace webcrate::fetch {
namespace {

struct Case {
  os::LocaleSettings locale;
  const char* header;
};

TEST(AcceptLanguage, FromTheLocale) {
  const Case cases[] = {
      {{"", "", "", ""}, "en-US,en;q=0.9"},
      {{"", "", "", "C.UTF-8"}, "en-US,en;q=0.9"},
      {{"de:fr", "POSIX", "", "de_DE.UTF-8"}, "en-US,en;q=0.9"},  // LANGUAGE is not read under C
      {{"", "", "", "de_DE.UTF-8"}, "de-DE,de;q=0.9"},
      {{"", "", "fr_CA.UTF-8", "de_DE.UTF-8"}, "fr-CA,fr;q=0.9"},
      {{"", "pt_BR.UTF-8@x", "fr_CA.UTF-8", "de_DE.UTF-8"}, "pt-BR,pt;q=0.9"},
      {{"de_AT:de:en_GB", "", "", "de_AT.UTF-8"}, "de-AT,de;q=0.9,en-GB;q=0.8,en;q=0.7"},
      {{"", "", "", "ja"}, "ja"},
      {{"", "", "", "bad value!"}, "en-US,en;q=0.9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AcceptLanguageHeader(os::PreferredLanguages(c.locale)), c.header) << c.locale.lang << " " << c.locale.language;
  }
}

TEST(AcceptLanguage, WeightsStopAtOneTenth) {
  std::vector<std::string> many(12, "x");
  std::string header = AcceptLanguageHeader(many);
  EXPECT_TRUE(header.starts_with("x,x;q=0.9,x;q=0.8")) << header;
  EXPECT_TRUE(header.ends_with("x;q=0.1,x;q=0.1")) << header;
}

}  // namespace
}  // namespace webcrate::fetch
