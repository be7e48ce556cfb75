#include <gtest/gtest.h>

#include "Common.h"
#include "WebcrateWithParams.h"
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

TEST(OutputPath, JoinsWithoutTrimmingOrFiltering) {
  struct Case {
    const char* folder;
    const char* title;
    const char* path;
  };
  const Case cases[] = {
      {"/tmp/out", "My Page", "/tmp/out/My Page.mht"},
      {"", "T", "/T.mht"},                 // no folder: the root
      {"/tmp/out/", "T", "/tmp/out//T.mht"},  // a trailing separator is kept
      {"dir", " x ", "dir/ x .mht"},
      {"d", "a.MHT", "d/a.MHT.mht"},
  };
  for (const Case& c : cases) EXPECT_EQ(OutputPath(c.folder, "/", c.title), c.path);
}

TEST(UsageMessage, KeepsItsCarriageReturns) {
  std::string_view usage = UsageMessage();
  EXPECT_EQ(usage.substr(0, 61), "Syntax : Webcrate <Title> <NavigateURL> <DestinationFolder>\r\r");
  EXPECT_EQ(usage.find('\n'), std::string_view::npos);
  EXPECT_NE(usage.find("folder under the name <Title>.MHT\r\r"), std::string_view::npos);
  EXPECT_NE(usage.find("\"c:\\\"\rNote: Remember to include the http:// prefix in your URL.\r"),
            std::string_view::npos);
  EXPECT_EQ(usage.back(), '\r');
}

}  // namespace
}  // namespace webcrate
