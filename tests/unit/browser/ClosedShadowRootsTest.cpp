#include "capture/browser/serializer/ClosedShadowRoots.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace webcrate::browser {
namespace {

using Json = nlohmann::json;

struct Found {
  int64_t host;
  int64_t root;
  std::string frame;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << "{" << f.host << ", " << f.root << ", \"" << f.frame << "\"}";
}

std::vector<Found> Pairs(const std::string& tree) {
  std::vector<Found> out;
  for (const ClosedShadowRoot& r : FindClosedShadowRoots(Json::parse(tree))) {
    out.push_back({r.host, r.root, r.frame});
  }
  return out;
}

TEST(ClosedShadowRoots, FoundWhereverTheTreeHoldsThem) {
  struct Case {
    const char* what;
    const char* tree;  // a DOM.Node as DOM.getDocument returns it with pierce
    std::vector<Found> found;
  };
  const Case cases[] = {
      {"none", R"({"backendNodeId":1,"children":[{"backendNodeId":2}]})", {}},
      {"open and user-agent roots are not closed",
       R"({"backendNodeId":1,"shadowRoots":[{"backendNodeId":2,"shadowRootType":"open"},
           {"backendNodeId":3,"shadowRootType":"user-agent"}]})",
       {}},
      {"one closed", R"({"backendNodeId":1,"children":[{"backendNodeId":5,
           "shadowRoots":[{"backendNodeId":6,"shadowRootType":"closed"}]}]})",
       {{5, 6, ""}}},
      {"closed inside an open one, host first",
       R"({"backendNodeId":1,"shadowRoots":[{"backendNodeId":2,"shadowRootType":"open","children":[
           {"backendNodeId":3,"shadowRoots":[{"backendNodeId":4,"shadowRootType":"closed"}]}]}]})",
       {{3, 4, ""}}},
      {"closed inside a closed one",
       R"({"backendNodeId":1,"shadowRoots":[{"backendNodeId":2,"shadowRootType":"closed","children":[
           {"backendNodeId":3,"shadowRoots":[{"backendNodeId":4,"shadowRootType":"closed"}]}]}]})",
       {{1, 2, ""}, {3, 4, ""}}},
      {"in a frame's document, named by its owner, and a template's content",
       R"({"backendNodeId":1,"children":[
           {"backendNodeId":2,"frameId":"F1","contentDocument":{"backendNodeId":3,"children":[
             {"backendNodeId":4,"shadowRoots":[{"backendNodeId":5,"shadowRootType":"closed"}]}]}},
           {"backendNodeId":6,"templateContent":{"backendNodeId":7,"children":[
             {"backendNodeId":8,"shadowRoots":[{"backendNodeId":9,"shadowRootType":"closed"}]}]}}]})",
       {{4, 5, "F1"}, {8, 9, ""}}},
      {"in a srcdoc frame's document, with the frame that writes it; a frame in that one is its own",
       R"({"backendNodeId":1,"children":[
           {"backendNodeId":2,"frameId":"F1","contentDocument":{"backendNodeId":3,"documentURL":"about:srcdoc",
             "children":[{"backendNodeId":4,"shadowRoots":[{"backendNodeId":5,"shadowRootType":"closed"}]},
               {"backendNodeId":6,"frameId":"F2","contentDocument":{"backendNodeId":7,
                 "documentURL":"https://example.com/f","children":[
                 {"backendNodeId":8,"shadowRoots":[{"backendNodeId":9,"shadowRootType":"closed"}]}]}}]}}]})",
       {{4, 5, ""}, {8, 9, "F2"}}},
      {"malformed parts are passed over",
       R"({"backendNodeId":1,"children":[7,"x",{"shadowRoots":"no"},
           {"backendNodeId":2,"shadowRoots":[null,{"backendNodeId":3,"shadowRootType":"closed"}]}]})",
       {{2, 3, ""}}},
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
  Json parsed = Json::parse(tree, nullptr, false);
  if (parsed.is_discarded()) GTEST_SKIP() << "the JSON library refuses a tree this deep";
  EXPECT_TRUE(FindClosedShadowRoots(parsed).empty());
}

}  // namespace
}  // namespace webcrate::browser
