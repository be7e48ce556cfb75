#include "capture/browser/ClosedShadowRoots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace webcrate::browser {
namespace {


std::vector<std::pair<int64_t, int64_t>> Pairs(const std::string& tree) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const ClosedShadowRoot& r : FindClosedShadowRoots(nlohmann::json::parse(tree))) out.emplace_back(r.host, r.root);
  return out;
}

TEST(ClosedShadowRoots, FoundWhereverTheTreeHoldsThem) {
  struct Case {
    const char* what;
    const char* tree;  // a DOM.Node as DOM.getDocument returns it with pierce
    std::vector<std::pair<int64_t, int64_t>> found;
  };
  const Case cases[] = {
      {"none", R"({"backendNodeId":1,"children":[{"backendNodeId":2}]})", {}},
      {"open and user-agent roots are not closed",
       R"({"backendNodeId":1,"shadowRoots":[{"backendNodeId":2,"shadowRootType":"open"},
           {"backendNodeId":3,"shadowRootType":"user-agent"}]})",
       {}},
      {"one closed", R"({"backendNodeId":1,"children":[{"backendNodeId":5,
           "shadowRoots":[{"backendNodeId":6,"shadowRootType":"closed"}]}]})",
       {{5, 6}}},
      {"closed inside an open one, host first",
       R"({"backendNodeId":1,"shadowRoots":[{"backendNodeId":2,"shadowRootType":"open","children":[
           {"backendNodeId":3,"shadowRoots":[{"backendNodeId":4,"shadowRootType":"closed"}]}]}]})",
       {{3, 4}}},
      {"closed inside a closed one",
       R"({"backendNodeId":1,"shadowRoots":[{"backendNodeId":2,"shadowRootType":"closed","children":[
           {"backendNodeId":3,"shadowRoots":[{"backendNodeId":4,"shadowRootType":"closed"}]}]}]})",
       {{1, 2}, {3, 4}}},
      {"in a frame's document and a template's content",
       R"({"backendNodeId":1,"children":[
           {"backendNodeId":2,"contentDocument":{"backendNodeId":3,"children":[
             {"backendNodeId":4,"shadowRoots":[{"backendNodeId":5,"shadowRootType":"closed"}]}]}},
           {"backendNodeId":6,"templateContent":{"backendNodeId":7,"children":[
             {"backendNodeId":8,"shadowRoots":[{"backendNodeId":9,"shadowRootType":"closed"}]}]}}]})",
       {{4, 5}, {8, 9}}},
      {"malformed parts are passed over",
       R"({"backendNodeId":1,"children":[7,"x",{"shadowRoots":"no"},
           {"backendNodeId":2,"shadowRoots":[null,{"backendNodeId":3,"shadowRootType":"closed"}]}]})",
       {{2, 3}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pairs(c.tree), c.found) << c.what;
  }
}

TEST(ClosedShadowRoots, DeepTreeDoesNotExhaustTheStack) {
  std::string tree;
  for (int i = 0; i < 100'000; ++i) tree += R"({"children":[)";
  tree += "{}";
  for (int i = 0; i < 100'000; ++i) tree += "]}";
  nlohmann::json parsed = nlohmann::json::parse(tree, nullptr, false);
  if (parsed.is_discarded()) GTEST_SKIP() << "the JSON library refuses a tree this deep";
  EXPECT_TRUE(FindClosedShadowRoots(parsed).empty());
}

}  // namespace
}  // namespace webcrate::browser
