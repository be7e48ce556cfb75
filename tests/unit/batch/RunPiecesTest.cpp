// The pieces of a run over a list that need no network: shares, names,
// the report and what it says was done, and the order pages start in.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch/NameBook.h"
#include "batch/PageQueue.h"
#include "batch/Report.h"
#include "batch/Shard.h"

namespace webcrate::batch {
namespace {

class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    char name[] = "/tmp/webcrate-batch-test-XXXXXX";
    int fd = ::mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) path_.clear();
      ::close(fd);
    }
  }
  ~TempFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }
  std::string Read() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
};

// What a queue hands out over the whole list, with every page ending at once.
struct Drained {
  std::vector<PageJob> jobs;
  std::vector<PageOutcome> decided;
};

Drained Drain(const std::string& list_text, Shard shard, const DonePages& done = {}) {
  TempFile file(list_text);
  int fd = ::open(file.path().c_str(), O_RDONLY);
  PageList list(fd);
  PageQueue queue(list, done, {shard, 1000});
  Drained drained;
  while (std::optional<PageJob> job = queue.Next()) drained.jobs.push_back(std::move(*job));
  drained.decided = queue.TakeDecided();
  ::close(fd);
  return drained;
}

TEST(ShardTest, ReadsKOfN) {
  struct Case {
    const char* text;
    bool valid;
    uint32_t index, count;
  } cases[] = {{"0/1", true, 0, 1}, {"3/4", true, 3, 4}, {"4/4", false, 0, 0}, {"0/0", false, 0, 0},
               {"1", false, 0, 0},  {"-1/4", false, 0, 0}, {"1/4x", false, 0, 0}, {"/4", false, 0, 0}};
  for (const Case& c : cases) {
    std::optional<Shard> shard = ParseShard(c.text);
    ASSERT_EQ(shard.has_value(), c.valid) << c.text;
    if (shard) {
      EXPECT_EQ(shard->index, c.index) << c.text;
      EXPECT_EQ(shard->count, c.count) << c.text;
    }
  }
}

TEST(ShardTest, JobArrayVariables) {
  EXPECT_FALSE(ShardFromEnvironment(os::Environment({"PATH=/bin"})));
  std::optional<Shard> shard = ShardFromEnvironment(os::Environment(
      {"SLURM_ARRAY_TASK_ID=3", "SLURM_ARRAY_TASK_COUNT=3", "SLURM_ARRAY_TASK_MIN=1", "SLURM_ARRAY_TASK_MAX=3"}));
  ASSERT_TRUE(shard);
  EXPECT_EQ(shard->index, 2u);
  EXPECT_EQ(shard->count, 3u);
  // --array=0-8:4 makes tasks 0, 4 and 8: no range that shares out a list.
  EXPECT_THROW(ShardFromEnvironment(os::Environment({"SLURM_ARRAY_TASK_ID=4", "SLURM_ARRAY_TASK_COUNT=3",
                                                     "SLURM_ARRAY_TASK_MIN=0", "SLURM_ARRAY_TASK_MAX=8"})),
               std::invalid_argument);
  EXPECT_THROW(ShardFromEnvironment(os::Environment({"SLURM_ARRAY_TASK_ID=two", "SLURM_ARRAY_TASK_COUNT=3"})),
               std::invalid_argument);
}

TEST(NameBookTest, LaterPagesOfATakenNameAreNumbered) {
  NameBook names;
  EXPECT_EQ(names.Claim("Page"), "Page");
  EXPECT_EQ(names.Claim("page"), "page (2)");
  EXPECT_EQ(names.Claim("Page"), "Page (3)");
  EXPECT_EQ(names.Claim("Page (2)"), "Page (2) (2)");
  EXPECT_EQ(names.Claim("Other"), "Other");
}

TEST(ReportTest, WhatARunRecordsAsDoneIsSkippedNextTime) {
  PageOutcome saved;
  saved.line = 1;
  saved.title = "Caf\xc3\xa9 \"quoted\"";
  saved.address = "http://a.test/";
  saved.status = PageOutcome::Status::kSaved;
  PageOutcome failed = saved;
  failed.title = "Failed";
  failed.status = PageOutcome::Status::kFailed;
  failed.failure = 23;
  failed.message = "the server refused the page";
  PageOutcome duplicate = saved;
  duplicate.title = "Again";
  duplicate.status = PageOutcome::Status::kDuplicate;

  // A run cut off in the middle of a line left its start behind.
  TempFile report("");
  {
    ReportWriter writer(report.path(), nullptr);
    writer.Add(saved);
    writer.Add(failed);
  }
  {
    std::ofstream cut(report.path(), std::ios::app);
    cut << R"({"line":9,"title":"Cut","url":"http://a.test/cut","status":"sa)";
  }
  {
    ReportWriter writer(report.path(), nullptr);
    writer.Add(duplicate);
  }
  DonePages done = DonePages::Read(report.path());
  EXPECT_TRUE(done.Contains(saved.title, saved.address));
  EXPECT_TRUE(done.Contains(duplicate.title, duplicate.address));
  EXPECT_FALSE(done.Contains(failed.title, failed.address)) << "a failed page is tried again";
  EXPECT_FALSE(done.Contains("Cut", "http://a.test/cut"));
  EXPECT_EQ(done.Size(), 2u);

  std::istringstream lines(report.Read());
  std::string text;
  std::vector<nlohmann::json> parsed;
  while (std::getline(lines, text)) parsed.push_back(nlohmann::json::parse(text, nullptr, false));
  ASSERT_EQ(parsed.size(), 4u);
  EXPECT_TRUE(parsed[2].is_discarded()) << "the cut-off piece stands alone on its line";
  EXPECT_EQ(parsed[1]["failure"], 23);
  EXPECT_EQ(parsed[1]["archived_url"], nullptr);
  EXPECT_EQ(parsed[3]["status"], "duplicate");
  EXPECT_EQ(parsed[0]["title"], saved.title);
}

TEST(ReportTest, ABadReportPathIsSaidAtOnce) {
  EXPECT_THROW(ReportWriter("/nonexistent-folder/r.jsonl", nullptr), std::runtime_error);
  EXPECT_EQ(DonePages::Read("/nonexistent-folder/r.jsonl").Size(), 0u);
}

const char kList[] =
    "A\thttp://a.test/1\n"
    "http://a.test/2\n"
    "B\thttp://b.test/1\n"
    "Again\thttp://a.test/1\n"     // a duplicate: no name of its own
    "B\thttp://c.test/1\n"          // the name taken: B (2)
    "Bad\tnot an address\n"
    "Title\t\n"
    "http://d.test/x?q=1\n"
    "b\thttp://d.test/y\n";         // B in another case: b (3)

TEST(PageQueueTest, SharesNameEveryPageAlikeAndTogetherTakeTheList) {
  std::map<std::string, std::string> title_of;  // address -> title, from every share
  std::multiset<size_t> decided_lines;
  for (uint32_t k = 0; k < 3; ++k) {
    Drained share = Drain(kList, Shard{k, 3});
    for (const PageJob& job : share.jobs) EXPECT_TRUE(title_of.emplace(job.address, job.title).second) << job.address;
    for (const PageOutcome& outcome : share.decided) decided_lines.insert(outcome.line);
  }
  Drained whole = Drain(kList, Shard{});
  std::map<std::string, std::string> expected;
  for (const PageJob& job : whole.jobs) expected[job.address] = job.title;
  EXPECT_EQ(title_of, expected);
  EXPECT_EQ(expected, (std::map<std::string, std::string>{{"http://a.test/1", "A"},
                                                          {"http://a.test/2", "a.test_2"},
                                                          {"http://b.test/1", "B"},
                                                          {"http://c.test/1", "B (2)"},
                                                          {"http://d.test/x?q=1", "d.test_x_q_1"},
                                                          {"http://d.test/y", "b (3)"}}));
  EXPECT_EQ(decided_lines, (std::multiset<size_t>{4, 6, 7})) << "each decided once, by one share";
  std::map<size_t, PageOutcome> decided;
  for (PageOutcome& outcome : whole.decided) decided[outcome.line] = outcome;
  EXPECT_EQ(decided[4].status, PageOutcome::Status::kDuplicate);
  EXPECT_EQ(decided[4].message, "the same address as line 1, archived once");
  EXPECT_EQ(decided[6].failure, 20);
  EXPECT_EQ(decided[7].failure, 20);
}

TEST(PageQueueTest, NoMorePagesOfAHostThanAllowed) {
  TempFile file("http://a.test/1\nhttp://a.test/2\nhttp://a.test/3\nhttp://b.test/1\nhttp://a.test/4\n");
  int fd = ::open(file.path().c_str(), O_RDONLY);
  PageList list(fd);
  DonePages done;
  PageQueue queue(list, done, {Shard{}, 2});
  auto next = [&] {
    std::optional<PageJob> job = queue.Next();
    return job ? job->address : std::string("none");
  };
  EXPECT_EQ(next(), "http://a.test/1");
  EXPECT_EQ(next(), "http://a.test/2");
  EXPECT_EQ(next(), "http://b.test/1") << "a.test's third page waits; b.test's goes ahead";
  EXPECT_EQ(next(), "none");
  EXPECT_FALSE(queue.Exhausted());
  queue.Ended("a.test");
  EXPECT_EQ(next(), "http://a.test/3") << "the held page goes first, in list order";
  EXPECT_EQ(next(), "none");
  queue.Ended("a.test");
  queue.Ended("b.test");
  EXPECT_EQ(next(), "http://a.test/4");
  EXPECT_EQ(next(), "none");
  EXPECT_TRUE(queue.Exhausted());
  ::close(fd);
}

TEST(PageQueueTest, PagesAnEarlierRunSavedAreSkippedButKeepTheirNames) {
  TempFile report("");
  {
    ReportWriter writer(report.path(), nullptr);
    PageOutcome saved;
    saved.title = "B";
    saved.address = "http://b.test/1";
    saved.status = PageOutcome::Status::kSaved;
    writer.Add(saved);
  }
  DonePages done = DonePages::Read(report.path());
  Drained rest = Drain(kList, Shard{}, done);
  std::set<std::string> addresses;
  for (const PageJob& job : rest.jobs) {
    addresses.insert(job.address);
    if (job.address == "http://c.test/1") {
      EXPECT_EQ(job.title, "B (2)");
    }
  }
  EXPECT_FALSE(addresses.contains("http://b.test/1"));
  EXPECT_EQ(addresses.size(), 5u);
}

}  // namespace
}  // namespace webcrate::batch
