#include "capture/fetch/ResponseCache.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace webcrate::fetch {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using State = ResponseCache::Lookup::State;

constexpr int64_t kNow = 1748736000;  // 2025-06-01 00:00:00 UTC
constexpr const char* kNowDate = "Sun, 01 Jun 2025 00:00:00 GMT";
constexpr const char* kTwoMinutesOn = "Sun, 01 Jun 2025 00:02:00 GMT";
constexpr const char* kModified = "Thu, 22 May 2025 00:00:00 GMT";
constexpr size_t kRoomy = size_t{1} << 24;
const std::string kStyle = "https://example.test/site.css";

Response Answer(long status, Headers headers, std::string body = "p { color: red }") {
  Response response;
  response.id = 7;
  response.outcome = status >= 400 ? Outcome::kHttpStatus : Outcome::kOk;
  response.status = status;
  response.content_type = "text/css";
  response.body = std::move(body);
  response.headers = std::move(headers);
  return response;
}

Response NotModified(Headers headers) {
  Response response = Answer(304, std::move(headers), "");
  response.id = 8;
  response.space = AddressSpace::kPublic;
  return response;
}

// The values of every `name` field, in order.
std::vector<std::string> Values(const Response& response, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& [key, value] : response.headers) {
    if (key == name) values.push_back(value);
  }
  return values;
}

TEST(ResponseCache, FreshUntilItsLifetimeEnds) {
  ResponseCache cache(kRoomy);
  cache.Store(kStyle, Answer(200, {{"Cache-Control", "max-age=60"}, {"ETag", "\"v1\""}}), kNow, kNow);
  for (int64_t at : {kNow, kNow + 59}) {
    ResponseCache::Lookup hit = cache.Find(kStyle, at);
    EXPECT_EQ(hit.state, State::kFresh) << at - kNow;
    ASSERT_NE(hit.response, nullptr);
    EXPECT_EQ(hit.response->body, "p { color: red }");
    EXPECT_TRUE(hit.validators.empty());
  }
  ResponseCache::Lookup stale = cache.Find(kStyle, kNow + 60);
  EXPECT_EQ(stale.state, State::kStale);
  ASSERT_NE(stale.response, nullptr);
  EXPECT_EQ(stale.response->body, "p { color: red }");
  EXPECT_EQ(stale.validators, std::vector<std::string>{"If-None-Match: \"v1\""});
  EXPECT_EQ(cache.Find("https://example.test/other.css", kNow).state, State::kMiss);
}

TEST(ResponseCache, TheTimeToComeShortensFreshness) {
  ResponseCache cache(kRoomy);
  cache.Store(kStyle, Answer(200, {{"Cache-Control", "max-age=60"}}), kNow - 10, kNow);
  EXPECT_EQ(cache.Find(kStyle, kNow + 49).state, State::kFresh);
  EXPECT_EQ(cache.Find(kStyle, kNow + 50).state, State::kStale);
}

TEST(ResponseCache, NoCacheIsCheckedBeforeEveryUse) {
  ResponseCache cache(kRoomy);
  cache.Store(kStyle, Answer(200, {{"Cache-Control", "no-cache, max-age=600"}, {"Last-Modified", kModified}}), kNow,
              kNow);
  ResponseCache::Lookup lookup = cache.Find(kStyle, kNow);
  EXPECT_EQ(lookup.state, State::kStale);
  EXPECT_EQ(lookup.validators, std::vector<std::string>{std::string("If-Modified-Since: ") + kModified});
}

TEST(ResponseCache, StaleWithoutValidatorsIsFetchedPlainly) {
  ResponseCache cache(kRoomy);
  cache.Store(kStyle, Answer(200, {{"Cache-Control", "max-age=60"}}), kNow, kNow);
  ResponseCache::Lookup lookup = cache.Find(kStyle, kNow + 61);
  EXPECT_EQ(lookup.state, State::kStale);
  EXPECT_TRUE(lookup.validators.empty());
}

TEST(ResponseCache, KeepsOnlyWhatMayBeUsedAgain) {
  struct Case {
    const char* what;
    Response response;
    bool kept;
  };
  auto with_outcome = [](Outcome outcome) {
    Response response = Answer(200, {{"Cache-Control", "max-age=60"}});
    response.outcome = outcome;
    return response;
  };
  const Case cases[] = {
      {"fresh", Answer(200, {{"Cache-Control", "max-age=60"}}), true},
      {"a 404 with a lifetime", Answer(404, {{"Cache-Control", "max-age=60"}}), true},
      {"stale but with a validator", Answer(200, {{"ETag", "\"a\""}}), true},
      {"neither fresh nor revalidatable", Answer(200, {{"Date", kNowDate}}), false},
      {"no-store", Answer(200, {{"Cache-Control", "no-store"}, {"ETag", "\"a\""}}), false},
      {"varies by user agent", Answer(200, {{"Cache-Control", "max-age=60"}, {"Vary", "User-Agent"}}), false},
      {"a 206", Answer(206, {{"Cache-Control", "max-age=60"}}), false},
      {"a server error", Answer(500, {{"Cache-Control", "max-age=60"}}), false},
      {"failed", with_outcome(Outcome::kFailed), false},
      {"too large", with_outcome(Outcome::kTooLarge), false},
      {"timed out", with_outcome(Outcome::kTimedOut), false},
      {"blocked", with_outcome(Outcome::kBlocked), false},
  };
  for (const Case& c : cases) {
    ResponseCache cache(kRoomy);
    cache.Store(kStyle, c.response, kNow, kNow);
    EXPECT_EQ(cache.Find(kStyle, kNow).state != State::kMiss, c.kept) << c.what;
    EXPECT_EQ(cache.Bytes() > 0, c.kept) << c.what;
  }
}

TEST(ResponseCache, ANewAnswerSupersedesTheStoredOne) {
  ResponseCache cache(kRoomy);
  cache.Store(kStyle, Answer(200, {{"Cache-Control", "max-age=60"}}, "old"), kNow, kNow);
  cache.Store(kStyle, Answer(200, {{"Cache-Control", "max-age=60"}}, "new"), kNow + 1, kNow + 1);
  ASSERT_EQ(cache.Find(kStyle, kNow + 1).state, State::kFresh);
  EXPECT_EQ(cache.Find(kStyle, kNow + 1).response->body, "new");
  // One that may not be kept still means the stored one is out of date.
  cache.Store(kStyle, Answer(200, {{"Cache-Control", "no-store"}}), kNow + 2, kNow + 2);
  EXPECT_EQ(cache.Find(kStyle, kNow + 2).state, State::kMiss);
  EXPECT_EQ(cache.Bytes(), 0u);
}

TEST(ResponseCache, ARedirectedAnswerIsKeptUnderWhereItCameFrom) {
  ResponseCache cache(kRoomy);
  const std::string old_address = "https://example.test/old.css";
  cache.Store(old_address, Answer(200, {{"Cache-Control", "max-age=60"}}, "stale"), kNow, kNow);
  Response moved = Answer(200, {{"Cache-Control", "max-age=60"}});
  moved.final_url = kStyle;
  cache.Store(old_address, moved, kNow + 1, kNow + 1);
  EXPECT_EQ(cache.Find(old_address, kNow + 1).state, State::kMiss);
  EXPECT_EQ(cache.Find(kStyle, kNow + 1).state, State::kFresh);
}

TEST(ResponseCache, ForgetsOnRequest) {
  ResponseCache cache(kRoomy);
  cache.Store(kStyle, Answer(200, {{"Cache-Control", "max-age=60"}}), kNow, kNow);
  ASSERT_GT(cache.Bytes(), 0u);
  cache.Forget(kStyle);
  cache.Forget("https://example.test/never-stored.css");
  EXPECT_EQ(cache.Find(kStyle, kNow).state, State::kMiss);
  EXPECT_EQ(cache.Bytes(), 0u);
}

std::string Address(char series, int n) { return "https://example.test/" + std::string(1, series) + std::to_string(n); }

TEST(ResponseCache, TheLeastRecentlyUsedGoFirst) {
  const Response answer = Answer(200, {{"Cache-Control", "max-age=600"}}, std::string(1000, 'x'));
  ResponseCache probe(kRoomy);
  probe.Store(Address('a', 0), answer, kNow, kNow);
  const size_t one = probe.Bytes();
  ASSERT_GT(one, answer.body.size());

  // Room for ten, each within an eighth of it.
  ResponseCache cache(10 * one);
  for (int i = 0; i < 10; ++i) cache.Store(Address('a', i), answer, kNow, kNow);
  EXPECT_EQ(cache.Bytes(), 10 * one);
  EXPECT_EQ(cache.Find(Address('a', 0), kNow).state, State::kFresh);  // a use: 1 is now the oldest
  EXPECT_EQ(cache.Find(Address('a', 2), kNow + 700).state, State::kStale);  // a stale hit is a use too
  cache.Store(Address('b', 0), answer, kNow, kNow);
  cache.Store(Address('b', 1), answer, kNow, kNow);
  EXPECT_EQ(cache.Bytes(), 10 * one);
  for (int i : {1, 3}) EXPECT_EQ(cache.Find(Address('a', i), kNow).state, State::kMiss) << i;
  for (int i : {0, 2, 4, 9}) EXPECT_NE(cache.Find(Address('a', i), kNow).state, State::kMiss) << i;
  for (int i : {0, 1}) EXPECT_EQ(cache.Find(Address('b', i), kNow).state, State::kFresh) << i;
}

TEST(ResponseCache, OneLargeResponseDoesNotFlushTheRest) {
  ResponseCache cache(80'000);
  for (int i = 0; i < 7; ++i) {
    cache.Store(Address('a', i), Answer(200, {{"Cache-Control", "max-age=60"}}, std::string(9000, 's')), kNow, kNow);
  }
  const size_t before = cache.Bytes();
  cache.Store(Address('v', 0), Answer(200, {{"Cache-Control", "max-age=60"}}, std::string(10'001, 'v')), kNow, kNow);
  EXPECT_EQ(cache.Find(Address('v', 0), kNow).state, State::kMiss);
  EXPECT_EQ(cache.Bytes(), before);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(cache.Find(Address('a', i), kNow).state, State::kFresh) << i;
}

TEST(ResponseCache, StaysWithinItsLimitWhateverIsStored) {
  constexpr size_t kLimit = 100'000;
  ResponseCache cache(kLimit);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  size_t largest = 0;
  for (int i = 0; i < 3000; ++i) {
    Headers headers = {{"Cache-Control", "max-age=600"}};
    for (uint32_t h = next(20); h > 0; --h) headers.emplace_back("X-Padding", std::string(next(400), 'h'));
    cache.Store(Address('a', static_cast<int>(next(500))), Answer(200, headers, std::string(next(14'000), 'b')),
                kNow, kNow);
    ASSERT_LE(cache.Bytes(), kLimit) << "after " << i;
    largest = std::max(largest, cache.Bytes());
  }
  EXPECT_GT(largest, kLimit / 2) << "the test never filled the cache";
  for (int i = 0; i < 500; ++i) cache.Forget(Address('a', i));
  EXPECT_EQ(cache.Bytes(), 0u);
}

TEST(ResponseCache, RevalidationUpdatesHeadersAndKeepsTheBody) {
  ResponseCache cache(kRoomy);
  cache.Store(kStyle,
              Answer(200, {{"Date", kNowDate},
                           {"Last-Modified", kModified},
                           {"Cache-Control", "max-age=60"},
                           {"Content-Type", "text/css"},
                           {"Content-Encoding", "gzip"},
                           {"Content-Length", "41"},
                           {"X-Served-By", "one"},
                           {"X-Served-By", "two"}}),
              kNow, kNow);
  ResponseCache::Lookup stale = cache.Find(kStyle, kNow + 120);
  ASSERT_EQ(stale.state, State::kStale);
  EXPECT_EQ(stale.validators, std::vector<std::string>{std::string("If-Modified-Since: ") + kModified});

  std::optional<Response> updated = cache.Revalidated(kStyle,
                                                      NotModified({{"Date", kTwoMinutesOn},
                                                                   {"ETag", "\"v2\""},
                                                                   {"cache-control", "max-age=600"},
                                                                   {"Content-Type", "text/plain"},
                                                                   {"Content-Length", "0"},
                                                                   {"Connection", "close, X-Hop"},
                                                                   {"X-Hop", "1"},
                                                                   {"X-Served-By", "three"}}),
                                                      kNow + 120, kNow + 120);
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(updated->status, 200);
  EXPECT_EQ(updated->body, "p { color: red }");
  EXPECT_EQ(updated->id, 8u);
  EXPECT_EQ(updated->space, AddressSpace::kPublic);
  EXPECT_EQ(Values(*updated, "Date"), std::vector<std::string>{kTwoMinutesOn});
  EXPECT_EQ(Values(*updated, "ETag"), std::vector<std::string>{"\"v2\""});
  EXPECT_TRUE(Values(*updated, "Cache-Control").empty()) << "replaced in whatever case it came";
  EXPECT_EQ(Values(*updated, "cache-control"), std::vector<std::string>{"max-age=600"});
  EXPECT_EQ(Values(*updated, "Last-Modified"), std::vector<std::string>{kModified});
  EXPECT_EQ(Values(*updated, "X-Served-By"), std::vector<std::string>{"three"});
  // What describes the body as it first came, and what was for one connection, stay as they were.
  EXPECT_EQ(Values(*updated, "Content-Type"), std::vector<std::string>{"text/css"});
  EXPECT_EQ(Values(*updated, "Content-Encoding"), std::vector<std::string>{"gzip"});
  EXPECT_EQ(Values(*updated, "Content-Length"), std::vector<std::string>{"41"});
  EXPECT_TRUE(Values(*updated, "Connection").empty());
  EXPECT_TRUE(Values(*updated, "X-Hop").empty());

  // Fresh again for the new max-age, from the 304's time, with both validators.
  ResponseCache::Lookup renewed = cache.Find(kStyle, kNow + 120 + 599);
  EXPECT_EQ(renewed.state, State::kFresh);
  ASSERT_NE(renewed.response, nullptr);
  EXPECT_EQ(renewed.response->body, "p { color: red }");
  EXPECT_EQ(renewed.response->headers, updated->headers);
  ResponseCache::Lookup later = cache.Find(kStyle, kNow + 120 + 600);
  EXPECT_EQ(later.state, State::kStale);
  EXPECT_EQ(later.validators,
            (std::vector<std::string>{"If-None-Match: \"v2\"", std::string("If-Modified-Since: ") + kModified}));
}

TEST(ResponseCache, AnAnswerWithoutDateOrAgeIsNew) {
  ResponseCache cache(kRoomy);
  cache.Store(kStyle, Answer(200, {{"Date", kNowDate}, {"Age", "30"}, {"Cache-Control", "max-age=60"},
                                   {"ETag", "\"v1\""}}),
              kNow, kNow);
  EXPECT_EQ(cache.Find(kStyle, kNow + 29).state, State::kFresh);
  EXPECT_EQ(cache.Find(kStyle, kNow + 30).state, State::kStale);
  std::optional<Response> updated = cache.Revalidated(kStyle, NotModified({}), kNow + 100, kNow + 100);
  ASSERT_TRUE(updated.has_value());
  EXPECT_TRUE(Values(*updated, "Date").empty());
  EXPECT_TRUE(Values(*updated, "Age").empty());
  EXPECT_EQ(cache.Find(kStyle, kNow + 159).state, State::kFresh);
  EXPECT_EQ(cache.Find(kStyle, kNow + 160).state, State::kStale);
}

TEST(ResponseCache, RevalidationThatNowForbidsKeepingStillAnswers) {
  ResponseCache cache(kRoomy);
  cache.Store(kStyle, Answer(200, {{"ETag", "\"v1\""}}), kNow, kNow);
  std::optional<Response> updated =
      cache.Revalidated(kStyle, NotModified({{"Cache-Control", "no-store"}}), kNow + 1, kNow + 1);
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(updated->body, "p { color: red }");
  EXPECT_EQ(cache.Find(kStyle, kNow + 1).state, State::kMiss);
  EXPECT_EQ(cache.Bytes(), 0u);
}

TEST(ResponseCache, RevalidationOfAnotherRepresentationIsRefused) {
  struct Case {
    const char* what;
    Headers stored;
    Response answer;
    bool accepted;
  };
  Response elsewhere = NotModified({});
  elsewhere.final_url = "https://example.test/elsewhere.css";
  Response not_a_304 = Answer(200, {{"ETag", "\"v1\""}});
  const Headers tagged = {{"ETag", "\"v1\""}, {"Last-Modified", kModified}};
  const Case cases[] = {
      {"the same tag", tagged, NotModified({{"ETag", "\"v1\""}}), true},
      {"the same tag, weak", tagged, NotModified({{"ETag", "W/\"v1\""}}), true},
      {"no validator", tagged, NotModified({}), true},
      {"a tag where none was", {{"Last-Modified", kModified}}, NotModified({{"ETag", "\"v2\""}}), true},
      {"another tag", tagged, NotModified({{"ETag", "\"v2\""}, {"Last-Modified", kModified}}), false},
      {"another date", {{"Last-Modified", kModified}}, NotModified({{"Last-Modified", kNowDate}}), false},
      {"the tag decides over the date", tagged, NotModified({{"ETag", "\"v1\""}, {"Last-Modified", kNowDate}}),
       true},
      {"from another address", tagged, elsewhere, false},
      {"not a 304", tagged, not_a_304, false},
  };
  for (const Case& c : cases) {
    ResponseCache cache(kRoomy);
    cache.Store(kStyle, Answer(200, c.stored), kNow, kNow);
    std::optional<Response> updated = cache.Revalidated(kStyle, c.answer, kNow + 1, kNow + 1);
    EXPECT_EQ(updated.has_value(), c.accepted) << c.what;
    // A refused one is forgotten: it is to be fetched plainly.
    EXPECT_EQ(cache.Find(kStyle, kNow + 1).state != State::kMiss, c.accepted) << c.what;
  }
  ResponseCache empty(kRoomy);
  EXPECT_FALSE(empty.Revalidated(kStyle, NotModified({}), kNow, kNow).has_value());
}

}  // namespace
}  // namespace webcrate::fetch
