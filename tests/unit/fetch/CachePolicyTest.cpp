#include "capture/fetch/CachePolicy.h"

#include <gtest/gtest.h>

namespace webcrate::fetch {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The response time of every case, and dates around it.
constexpr int64_t kNow = 1748736000;  // 2025-06-01 00:00:00 UTC
constexpr const char* kNowDate = "Sun, 01 Jun 2025 00:00:00 GMT";
constexpr const char* kMinuteBefore = "Sat, 31 May 2025 23:59:00 GMT";
constexpr const char* kHourAfter = "Sun, 01 Jun 2025 01:00:00 GMT";
constexpr const char* kTenDaysBefore = "Thu, 22 May 2025 00:00:00 GMT";
constexpr const char* kLongBefore = "Mon, 01 Jan 2024 00:00:00 GMT";
constexpr int64_t kDay = 86400;
constexpr int64_t kWeek = 7 * kDay;

struct Case {
  const char* what;
  long status;
  Headers headers;
  bool storable;
  int64_t lifetime;
  bool revalidate_always = false;
  int64_t request_time = kNow;
};

void Check(const Case& c) {
  const Freshness freshness = JudgeResponse(c.status, c.headers, c.request_time, kNow);
  EXPECT_EQ(freshness.storable, c.storable) << c.what;
  EXPECT_EQ(freshness.lifetime, c.lifetime) << c.what;
  EXPECT_EQ(freshness.revalidate_always, c.revalidate_always) << c.what;
}

TEST(CachePolicy, MaxAge) {
  const Case cases[] = {
      {"none", 200, {}, true, 0},
      {"max-age", 200, {{"Cache-Control", "max-age=3600"}}, true, 3600},
      {"name in any case", 200, {{"cache-control", "MAX-AGE=120"}}, true, 120},
      {"first wins", 200, {{"Cache-Control", "max-age=3600, max-age=60"}}, true, 3600},
      {"over lines", 200, {{"Cache-Control", "public"}, {"Cache-Control", "max-age=120"}}, true, 120},
      {"quoted", 200, {{"Cache-Control", "max-age=\"120\""}}, true, 120},
      {"spaces", 200, {{"Cache-Control", " private ,  max-age = 90 "}}, true, 90},
      {"not a number", 200, {{"Cache-Control", "max-age=abc"}}, true, 0},
      {"negative", 200, {{"Cache-Control", "max-age=-1"}}, true, 0},
      {"fraction", 200, {{"Cache-Control", "max-age=1.5"}}, true, 0},
      {"no value", 200, {{"Cache-Control", "max-age"}}, true, 0},
      {"first malformed", 200, {{"Cache-Control", "max-age=x, max-age=60"}}, true, 0},
      {"huge", 200, {{"Cache-Control", "max-age=99999999999999999999"}}, true, int64_t{1} << 31},
      {"over Expires", 200, {{"Cache-Control", "max-age=60"}, {"Date", kNowDate}, {"Expires", kHourAfter}}, true, 60},
      {"malformed over Expires", 200, {{"Cache-Control", "max-age=soon"}, {"Expires", kHourAfter}}, true, 0},
      {"comma in a quoted argument", 200, {{"Cache-Control", "ext=\"a,max-age=9\", max-age=30"}}, true, 30},
      {"escaped quote in a quoted argument", 200, {{"Cache-Control", "ext=\"a\\\",max-age=9\", max-age=30"}}, true,
       30},
      {"private", 200, {{"Cache-Control", "private, max-age=60"}}, true, 60},
      {"must-revalidate", 200, {{"Cache-Control", "must-revalidate, max-age=60"}}, true, 60},
      {"s-maxage is for shared caches", 200, {{"Cache-Control", "s-maxage=600"}}, true, 0},
  };
  for (const Case& c : cases) Check(c);
}

TEST(CachePolicy, Expires) {
  const Case cases[] = {
      {"with Date", 200, {{"Date", kNowDate}, {"Expires", kHourAfter}}, true, 3600},
      {"without Date", 200, {{"Expires", kHourAfter}}, true, 3600},
      {"unreadable Date", 200, {{"Date", "yesterday"}, {"Expires", kHourAfter}}, true, 3600},
      // Expires - Date is 3660, of which 60 had passed when it came.
      {"Date a minute back", 200, {{"Date", kMinuteBefore}, {"Expires", kHourAfter}}, true, 3600},
      {"zero", 200, {{"Expires", "0"}}, true, 0},
      {"before Date", 200, {{"Date", kHourAfter}, {"Expires", kNowDate}}, true, 0},
      {"unreadable, no heuristic", 200, {{"Expires", "never"}, {"Last-Modified", kLongBefore}}, true, 0},
      {"first of two", 200, {{"Expires", kHourAfter}, {"Expires", kNowDate}}, true, 3600},
  };
  for (const Case& c : cases) Check(c);
}

TEST(CachePolicy, AgeIsTakenOff) {
  const Case cases[] = {
      {"Age", 200, {{"Cache-Control", "max-age=3600"}, {"Age", "100"}}, true, 3500},
      {"unreadable Age", 200, {{"Cache-Control", "max-age=3600"}, {"Age", "old"}}, true, 3600},
      {"Age as a list", 200, {{"Cache-Control", "max-age=3600"}, {"Age", "100, 200"}}, true, 3500},
      {"older than its lifetime", 200, {{"Cache-Control", "max-age=60"}, {"Age", "61"}}, true, 0},
      {"Date says more than Age", 200, {{"Cache-Control", "max-age=3600"}, {"Date", kMinuteBefore}, {"Age", "10"}},
       true, 3540},
      {"Date ahead of us", 200, {{"Cache-Control", "max-age=3600"}, {"Date", kHourAfter}}, true, 3600},
      {"time to come", 200, {{"Cache-Control", "max-age=3600"}}, true, 3595, false, kNow - 5},
      {"time to come and Age", 200, {{"Cache-Control", "max-age=3600"}, {"Age", "10"}}, true, 3585, false, kNow - 5},
      // The larger of Date's 60 and Age's 10 + 5, not their sum.
      {"time to come under Date", 200, {{"Cache-Control", "max-age=3600"}, {"Date", kMinuteBefore}, {"Age", "10"}},
       true, 3540, false, kNow - 5},
  };
  for (const Case& c : cases) Check(c);
}

TEST(CachePolicy, HeuristicFreshness) {
  const Headers ten_days = {{"Date", kNowDate}, {"Last-Modified", kTenDaysBefore}};
  const Case cases[] = {
      {"a tenth of its age", 200, ten_days, true, kDay},
      {"without Date", 200, {{"Last-Modified", kTenDaysBefore}}, true, kDay},
      {"capped at a week", 200, {{"Date", kNowDate}, {"Last-Modified", kLongBefore}}, true, kWeek},
      {"modified after Date", 200, {{"Date", kNowDate}, {"Last-Modified", kHourAfter}}, true, 0},
      {"unreadable Last-Modified", 200, {{"Last-Modified", "last week"}}, true, 0},
      {"404", 404, ten_days, true, kDay},
      {"410", 410, ten_days, true, kDay},
      {"301", 301, ten_days, true, kDay},
      {"302 only with a freshness given", 302, ten_days, true, 0},
      {"302 marked public", 302, {{"Cache-Control", "public"}, {"Last-Modified", kTenDaysBefore}}, true, kDay},
      {"Age taken off", 200, {{"Last-Modified", kTenDaysBefore}, {"Age", "400"}}, true, kDay - 400},
  };
  for (const Case& c : cases) Check(c);
}

TEST(CachePolicy, NoStoreAndNoCache) {
  const Case cases[] = {
      {"no-store", 200, {{"Cache-Control", "no-store"}}, false, 0},
      {"no-store in any case", 200, {{"Cache-Control", "No-Store"}}, false, 0},
      {"no-store beside max-age", 200, {{"Cache-Control", "max-age=60"}, {"Cache-Control", "no-store"}}, false, 0},
      {"no-cache", 200, {{"Cache-Control", "no-cache"}}, true, 0, true},
      {"no-cache beside max-age", 200, {{"Cache-Control", "max-age=600, no-cache"}}, true, 0, true},
      {"no-cache naming a field", 200, {{"Cache-Control", "no-cache=\"Set-Cookie\", max-age=60"}}, true, 0, true},
      {"Pragma", 200, {{"Pragma", "no-cache"}, {"Expires", kHourAfter}}, true, 0, true},
      {"Pragma otherwise", 200, {{"Pragma", "x-other"}, {"Expires", kHourAfter}}, true, 3600},
  };
  for (const Case& c : cases) Check(c);
}

TEST(CachePolicy, Vary) {
  const Headers hour = {{"Cache-Control", "max-age=3600"}};
  auto with = [&hour](Headers more) {
    more.insert(more.begin(), hour.begin(), hour.end());
    return more;
  };
  const Case cases[] = {
      {"Accept-Encoding", 200, with({{"Vary", "Accept-Encoding"}}), true, 3600},
      {"in any case", 200, with({{"vary", "accept-ENCODING"}}), true, 3600},
      {"a list of only it", 200, with({{"Vary", "Accept-Encoding, accept-encoding"}}), true, 3600},
      {"empty", 200, with({{"Vary", ""}}), true, 3600},
      {"star", 200, with({{"Vary", "*"}}), false, 0},
      {"another field", 200, with({{"Vary", "Origin"}}), false, 0},
      {"it and another", 200, with({{"Vary", "Accept-Encoding, User-Agent"}}), false, 0},
      {"another on a second line", 200, with({{"Vary", "Accept-Encoding"}, {"Vary", "Cookie"}}), false, 0},
  };
  for (const Case& c : cases) Check(c);
}

TEST(CachePolicy, Statuses) {
  const Headers hour = {{"Cache-Control", "max-age=3600"}};
  const Case cases[] = {
      {"200", 200, hour, true, 3600},   {"203", 203, hour, true, 3600}, {"204", 204, hour, true, 3600},
      {"300", 300, hour, true, 3600},   {"301", 301, hour, true, 3600}, {"302", 302, hour, true, 3600},
      {"303", 303, hour, true, 3600},   {"307", 307, hour, true, 3600}, {"308", 308, hour, true, 3600},
      {"404", 404, hour, true, 3600},   {"405", 405, hour, true, 3600}, {"410", 410, hour, true, 3600},
      {"414", 414, hour, true, 3600},   {"501", 501, hour, true, 3600}, {"206", 206, hour, false, 0},
      {"304", 304, hour, false, 0},     {"201", 201, hour, false, 0},   {"400", 400, hour, false, 0},
      {"403", 403, hour, false, 0},     {"429", 429, hour, false, 0},   {"500", 500, hour, false, 0},
      {"503", 503, hour, false, 0},     {"101", 101, hour, false, 0},   {"0", 0, hour, false, 0},
  };
  for (const Case& c : cases) Check(c);
}

TEST(CachePolicy, ValidatorsAsSent) {
  const Freshness both = JudgeResponse(
      200, {{"ETag", " W/\"v1\" "}, {"Last-Modified", kTenDaysBefore}, {"Cache-Control", "no-cache"}}, kNow);
  EXPECT_EQ(both.etag, "W/\"v1\"");
  EXPECT_EQ(both.last_modified, kTenDaysBefore);
  EXPECT_EQ(ValidatorHeaders(both),
            (std::vector<std::string>{"If-None-Match: W/\"v1\"", std::string("If-Modified-Since: ") + kTenDaysBefore}));

  const Freshness tag_only = JudgeResponse(200, {{"etag", "\"x\""}, {"Last-Modified", "a while ago"}}, kNow);
  EXPECT_EQ(tag_only.last_modified, "") << "an unreadable date asks nothing a server could answer";
  EXPECT_EQ(ValidatorHeaders(tag_only), std::vector<std::string>{"If-None-Match: \"x\""});

  const Freshness date_only = JudgeResponse(200, {{"Last-Modified", kLongBefore}}, kNow);
  EXPECT_EQ(ValidatorHeaders(date_only), std::vector<std::string>{std::string("If-Modified-Since: ") + kLongBefore});

  EXPECT_TRUE(ValidatorHeaders(JudgeResponse(200, {{"Cache-Control", "max-age=60"}}, kNow)).empty());
  const Freshness refused = JudgeResponse(200, {{"Cache-Control", "no-store"}, {"ETag", "\"x\""}}, kNow);
  EXPECT_TRUE(ValidatorHeaders(refused).empty()) << "what may not be kept is never revalidated";
}

TEST(CachePolicy, RetryAfter) {
  struct RetryCase {
    Headers headers;
    std::optional<int64_t> seconds;
  };
  const RetryCase cases[] = {
      {{{"Retry-After", "120"}}, 120},
      {{{"retry-after", " 0 "}}, 0},
      {{{"Retry-After", kHourAfter}}, 3600},
      {{{"Retry-After", kMinuteBefore}}, 0},
      {{{"Retry-After", "99999999999999"}}, int64_t{1} << 31},
      {{{"Retry-After", "120"}, {"Retry-After", "5"}}, 120},
      {{}, std::nullopt},
      {{{"Retry-After", ""}}, std::nullopt},
      {{{"Retry-After", "soon"}}, std::nullopt},
      {{{"Retry-After", "-5"}}, std::nullopt},
      {{{"Retry-After", "1.5"}}, std::nullopt},
      {{{"Retry-After", "Sun, 01 Jun 2025 01:00:00"}}, std::nullopt},
  };
  for (const RetryCase& c : cases) {
    EXPECT_EQ(RetryAfterSeconds(c.headers, kNow), c.seconds)
        << (c.headers.empty() ? "(none)" : c.headers.front().second);
  }
}

}  // namespace
}  // namespace webcrate::fetch
