#include "capture/fetch/HttpDate.h"

#include <gtest/gtest.h>

namespace webcrate::fetch {
namespace {

constexpr int64_t kJune2025 = 1748736000;  // 2025-06-01 00:00:00 UTC

struct Case {
  const char* text;
  std::optional<int64_t> seconds;
};

TEST(HttpDate, ReadsTheThreeFormats) {
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Sun Nov 06 08:49:37 1994", 784111777},
      {"sun, 06 NOV 1994 08:49:37 gmt", 784111777},
      {" \tSun, 06 Nov 1994 08:49:37 GMT  ", 784111777},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
      {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
      {"Sat, 31 Dec 2016 23:59:60 GMT", 1483228800},  // a leap second
      {"Fri, 31 Dec 2099 00:00:00 GMT", 4102358400},
      {"Wed, 01 Mar 1600 00:00:00 GMT", -11670912000},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHttpDate(c.text, kJune2025), c.seconds) << c.text;
}

TEST(HttpDate, RefusesWhatIsNoHttpDate) {
  const char* const cases[] = {
      "",
      "0",
      "-1",
      "20300101",
      "garbage",
      "Sun, 06 Nov 1994 08:49:37",            // no zone
      "Sun, 06 Nov 1994 08:49:37 +0000",      // a zone other than GMT
      "Sun, 06 Nov 1994 08:49:37 GMT junk",
      "Sun, 6 Nov 1994 08:49:37 GMT",         // one digit for the day
      "Sun 06 Nov 1994 08:49:37 GMT",
      "Sun, 06 November 1994 08:49:37 GMT",
      "Sunday, 06-Nov-1994 08:49:37 GMT",
      "Sun Nov 6 08:49:37 1994",
      "Mon, 30 Feb 2020 00:00:00 GMT",
      "Fri, 29 Feb 2019 00:00:00 GMT",
      "Mon, 01 Jan 1900 00:00:00 GMT x",
      "Thu, 31 Apr 2025 00:00:00 GMT",
      "Sun, 00 Nov 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 24:00:00 GMT",
      "Sun, 06 Nov 1994 08:60:00 GMT",
      "Sun, 06 Nov 1994 08:49:61 GMT",
      "Sun, 06 Nov 1994 8:49:37 GMT",
      "Xyz, 06 Nov 1994 08:49:37 GMT",
  };
  for (const char* text : cases) EXPECT_EQ(ParseHttpDate(text, kJune2025), std::nullopt) << text;
}

// A two-digit year is the latest one at most 50 years after now's year.
TEST(HttpDate, PlacesTwoDigitYearsNearNow) {
  const Case cases[] = {
      {"Tuesday, 01-Jan-30 00:00:00 GMT", 1893456000},   // 2030
      {"Tuesday, 01-Jan-75 00:00:00 GMT", 3313526400},   // 2075, 50 years on
      {"Thursday, 01-Jan-76 00:00:00 GMT", 189302400},   // 1976, not 2076
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHttpDate(c.text, kJune2025), c.seconds) << c.text;
  // Seen from 1994, 30 is 2030 still, and 45 is 1945: 2045 is 51 years on.
  EXPECT_EQ(ParseHttpDate("Tuesday, 01-Jan-30 00:00:00 GMT", 784111777), 1893456000);
  EXPECT_EQ(ParseHttpDate("Monday, 01-Jan-45 00:00:00 GMT", 784111777), -788918400);
}

}  // namespace
}  // namespace webcrate::fetch
