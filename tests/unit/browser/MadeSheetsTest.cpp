#include "capture/browser/serializer/MadeSheets.h"

#include <gtest/gtest.h>

#include <string>

#include "capture/browser/Scripts.h"

namespace webcrate::browser {
namespace {

using Json = nlohmann::json;

Json Report(const std::string& name, const Json& payload) {
  return {{"name", name}, {"payload", payload.is_string() ? payload.get<std::string>() : payload.dump()}};
}

TEST(MadeSheets, KeepsTheLatestTextOfEachSheet) {
  MadeSheets sheets;
  EXPECT_TRUE(sheets.Take(Report(kSheetBinding, {{"id", 2}, {"text", "b{}"}, {"rules", "b { }"}})));
  EXPECT_TRUE(sheets.Take(Report(kSheetBinding, {{"id", 1}, {"text", "a{}"}, {"rules", "a { }"}})));
  EXPECT_TRUE(sheets.Take(Report(kSheetBinding,
                                 {{"id", 2}, {"text", "b{border:var(--w) solid}"}, {"rules", "b { border-top-width: ; }"}})));
  EXPECT_EQ(sheets.List(), Json::parse(R"([{"text":"a{}","rules":"a { }"},
                                           {"text":"b{border:var(--w) solid}","rules":"b { border-top-width: ; }"}])"));
}

TEST(MadeSheets, LeavesOtherBindingsAndDropsWhatIsNotAReport) {
  MadeSheets sheets;
  EXPECT_FALSE(sheets.Take(Report("webcrateFontAdded", {{"id", 1}, {"text", "a{}"}, {"rules", "a { }"}})));
  const Json broken[] = {"not json", {{"text", "a{}"}, {"rules", "a { }"}}, {{"id", "1"}, {"text", "a{}"}, {"rules", ""}},
                         {{"id", 1}, {"text", 5}, {"rules", ""}}, {{"id", 1}, {"text", ""}}};
  for (const Json& payload : broken) {
    EXPECT_TRUE(sheets.Take(Report(kSheetBinding, payload))) << payload;
  }
  EXPECT_EQ(sheets.List(), Json::array());
}

TEST(MadeSheets, StopsTakingPastItsBound) {
  MadeSheets sheets;
  const std::string text(size_t{1} << 20, 'a');
  for (int id = 0; id < 40; ++id) sheets.Take(Report(kSheetBinding, {{"id", id}, {"text", text}, {"rules", ""}}));
  EXPECT_EQ(sheets.List().size(), 31u);  // 32 MB of reports in all, each a little over 1 MB
}

TEST(MadeSheets, NamesItsBindingInTheRecorder) {
  const std::string script = kSheetRecorderScript;
  EXPECT_EQ(script.find("@SHEET_BINDING@"), std::string::npos);
  EXPECT_NE(script.find(std::string("globalThis.") + kSheetBinding), std::string::npos);
}

}  // namespace
}  // namespace webcrate::browser
