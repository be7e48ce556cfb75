#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Failure.h"
#include "Main.h"
#include "platform/Platform.h"

namespace webcrate {
namespace {

// A lone parameter is a title by the splitting rules, so what a newcomer
// types first (--help, -h, --version) ends with failure 9; the message must
// still tell them what the program expects.
TEST(MissingParameter, LoneParameterNamesTheThreeAndShowsTheSyntax) {
  struct Case {
    const char* argument;
    bool reads_as_option;
  };
  const Case cases[] = {
      {"--help", true}, {"-h", true}, {"--version", true}, {"-", true},
      {"only-title", false}, {"My Page", false}, {"", false},
  };
  const std::string syntax(UsageMessage().substr(0, UsageMessage().find('\r')));
  ASSERT_EQ(syntax, "Syntax : Webcrate <Title> <NavigateURL> <DestinationFolder>");
  os::SignalWatcher signals;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("argument: [") + c.argument + "]");
    const char* argv[] = {"webcrate", c.argument};
    platform::Platform platform(2, argv, signals, os::Settings{});
    try {
      Main(platform);
      ADD_FAILURE() << "Main returned";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Number(), FailureNumber::kMissingParameter);
      EXPECT_EQ(failure.Subject(), "DestinationFolder");
      const std::string text = failure.what();
      EXPECT_TRUE(text.starts_with("missing parameter (DestinationFolder): ")) << text;
      EXPECT_TRUE(text.ends_with(". " + syntax)) << text;
      EXPECT_NE(text.find("three parameters are needed"), std::string::npos) << text;
      EXPECT_NE(text.find("with no parameters to see the usage"), std::string::npos) << text;
      EXPECT_EQ(text.find("--help") != std::string::npos, c.reads_as_option) << text;
    }
  }
}

}  // namespace
}  // namespace webcrate
