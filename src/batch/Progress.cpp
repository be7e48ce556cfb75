/*
 * Counts the outcomes of a run and prints them to one stream. Ended adds to the counters and
 * prints failures; Show draws the live line, and Clear wipes it before other text is printed.
 * line_up_ records whether a live line is on the screen, so Clear writes no escape codes when none
 * was drawn. Finish prints its summary whether or not the live line is shown.
 */
#include "batch/Progress.h"


namespace webcrate::batch {
namespace {

constexpr auto kRedraw = std::chrono::milliseconds(200);
constexpr size_t kWidth = 100;  // a line longer than the terminal would wrap and not be redrawn

// Rounds to the nearest second: 59.6 gives "1:00", and 3661 gives "1:01:01".
std::string Duration(double seconds) {
  long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

Progress::Progress(std::FILE* out, bool shown, std::optional<size_t> total)
    : out_(out), shown_(shown), total_(total) {}

void Progress::Ended(const PageOutcome& outcome) {
  switch (outcome.status) {
    case PageOutcome::Status::kSaved: ++saved_; return;
    case PageOutcome::Status::kDuplicate: ++duplicates_; return;
    case PageOutcome::Status::kFailed: break;
  }
  // Only failures get here, since the other two cases return above. They are counted even when
  // nothing is shown, because AnyFailed and the summary need them.
  ++failed_;
  if (!shown_) return;
  Clear();
  std::fprintf(out_, "webcrate-batch: line %zu: failure %d, %s\n", outcome.line, outcome.failure.value_or(0),
               outcome.message.c_str());
}

std::string Progress::Line(const std::vector<std::string>& in_flight) const {
  const size_t ended = saved_ + failed_ + duplicates_;
  const double seconds = std::chrono::duration<double>(Clock::now() - began_).count();
  // The average over the whole run, duplicates included, not the current speed.
  const double rate = seconds > 0 ? ended / seconds : 0;
  char head[160];
  std::snprintf(head, sizeof head, "%zu", ended);
  std::string line = head;
  if (total_) line += "/" + std::to_string(*total_);
  line += " done, " + std::to_string(failed_) + " failed";
  std::snprintf(head, sizeof head, ", %.1f pages/s", rate);
  line += head;
  // With 30 of 120 ended in 60 s the rate is 0.5, so 90 / 0.5 = 180 s shows as "3:00 left". The
  // check that total is not below ended keeps the unsigned subtraction from wrapping.
  if (total_ && rate > 0 && *total_ >= ended) line += ", " + Duration((*total_ - ended) / rate) + " left";
  if (!in_flight.empty()) line += " | " + in_flight.front();
  if (in_flight.size() > 1) line += " +" + std::to_string(in_flight.size() - 1);
  if (line.size() > kWidth) line = line.substr(0, kWidth - 3) + "...";
  return line;
}

void Progress::Show(const std::vector<std::string>& in_flight) {
  if (!shown_ || Clock::now() - drawn_ < kRedraw) return;
  drawn_ = Clock::now();
  // Returns to the first column and erases to the end of the row, so a shorter line leaves no tail
  // of the longer one before it. Without a newline the stream may hold the text back, hence the
  // flush.
  std::fprintf(out_, "\r\x1b[K%s", Line(in_flight).c_str());
  std::fflush(out_);
  line_up_ = true;
}

void Progress::Clear() {
  if (!line_up_) return;
  std::fputs("\r\x1b[K", out_);
  line_up_ = false;
}

void Progress::Finish(const std::string& report) {
  Clear();
  const double seconds = std::chrono::duration<double>(Clock::now() - began_).count();
  const size_t ended = saved_ + failed_ + duplicates_;
  std::string summary = "webcrate-batch: " + std::to_string(saved_) + " saved, " + std::to_string(failed_) + " failed";
  if (duplicates_) summary += ", " + Plural(duplicates_, "duplicate", "duplicates");
  if (done_before_) summary += ", " + std::to_string(done_before_) + " saved before";
  char tail[96];
  std::snprintf(tail, sizeof tail, "; %s in %.1f s (%.1f pages/s)", Plural(ended, "page", "pages").c_str(), seconds,
                seconds > 0 ? ended / seconds : 0.0);
  summary += tail;
  if (!report.empty()) summary += "; report: " + report;
  std::fprintf(out_, "%s\n", summary.c_str());
  std::fflush(out_);
}

}  // namespace webcrate::batch
