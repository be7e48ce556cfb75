#include <gtest/gtest.h>

#include "ParseParams.h"
#include "Main.h"
#include "platform/posix/CommandLine.h"

namespace webcrate {
namespace {

TEST(RebuildCommandLine, QuotesEmptyAndSpacedArguments) {
  struct Case {
    std::vector<std::string> arguments;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a"}, "a"},
      {{"My Page", "http://x/", "/tmp/out"}, "\"My Page\" http://x/ /tmp/out"},
      {{"a", "", "b"}, "a \"\" b"},
      {{" lead"}, "\" lead\""},
      {{"tab\there"}, "tab\there"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::RebuildCommandLine(c.arguments), c.text);
  }
}

TEST(RebuildCommandLine, SplitsBackIntoTheSameArguments) {
  const std::vector<std::vector<std::string>> argument_lists = {
      {"My Page", "http://127.0.0.1:8000/", "/tmp/out"},
      {"", "http://x/", ""},
      {"a  b", "c"},
  };
  for (const auto& arguments : argument_lists) {
    ParamList params = ParseParams(platform::RebuildCommandLine(arguments));
    ASSERT_EQ(params.size(), arguments.size() + 1);
    for (size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(params[i], arguments[i]);
    EXPECT_EQ(params.back(), "");
  }
}

}  // namespace
}  // namespace webcrate
