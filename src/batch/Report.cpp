/*
 * Writes page outcomes as JSON lines and reads them back to learn which pages need no second run.
 * ReportWriter appends what ReportLine builds; DonePages::Read takes title, url and status from
 * such lines and keeps a hash of the first two for saved and duplicate pages. The key names and
 * the status words are therefore shared by both sides and must change together.
 */
#include "batch/Report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "batch/Shard.h"

namespace webcrate::batch {
namespace {

nlohmann::json OrNull(const std::string& text) { return text.empty() ? nlohmann::json() : nlohmann::json(text); }

}  // namespace

const char* StatusName(PageOutcome::Status status) {
  switch (status) {
    case PageOutcome::Status::kSaved: return "saved";
    case PageOutcome::Status::kDuplicate: return "duplicate";
    case PageOutcome::Status::kFailed: break;
  }
  return "failed";
}

std::string ReportLine(const PageOutcome& o) {
  // The ordered kind keeps the keys in the order they are set here.
  nlohmann::ordered_json line;
  line["line"] = o.line;
  line["title"] = o.title;
  line["url"] = o.address;
  line["archived_url"] = OrNull(o.archived_address);
  line["file"] = OrNull(o.file);
  line["status"] = StatusName(o.status);
  line["failure"] = o.failure ? nlohmann::json(*o.failure) : nlohmann::json();
  line["message"] = OrNull(o.message);
  line["bytes"] = o.bytes;
  line["parts"] = o.parts;
  // Rounded to milliseconds: 1.23456 becomes 1.235.
  line["seconds"] = std::round(o.seconds * 1000) / 1000;
  // Titles and addresses are the list's bytes: never refuse one that is
  // not UTF-8, write its stray bytes as U+FFFD.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

uint64_t DonePages::Key(const std::string& title, const std::string& address) {
  // The tab marks where the title stops, so "ab" with "c" and "a" with "bc" hash different texts.
  return StableHash(title + '\t' + address);
}

DonePages DonePages::Read(const std::string& path) {
  DonePages pages;
  if (path.empty() || ::access(path.c_str(), F_OK) != 0) return pages;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the report " + path + ": " + std::strerror(errno));
  std::string text;
  while (std::getline(in, text)) {
    // A line that does not parse gives a discarded value instead of an exception, and is_object is
    // false for it. That test must stay first, since looking up a key in an array or a number
    // would throw; a missing key reads as null and fails its is_string test.
    nlohmann::json line = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!line.is_object() || !line["title"].is_string() || !line["url"].is_string() || !line["status"].is_string())
      continue;
    const std::string status = line["status"];
    // Failed pages are left out, so a later run tries them again. One that failed and was saved
    // later has two lines, and the saved one counts.
    if (status == "saved" || status == "duplicate") pages.done_.insert(Key(line["title"], line["url"]));
  }
  if (in.bad()) throw std::runtime_error("cannot read the report " + path + ": " + std::strerror(errno));
  return pages;
}

bool DonePages::Contains(const std::string& title, const std::string& address) const {
  return done_.contains(Key(title, address));
}

ReportWriter::ReportWriter(const std::string& path, os::SignalWatcher* signals) : path_(path), signals_(signals) {
  if (path.empty()) return;
  // Opened for reading too, because the last byte is read back below.
  descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (descriptor_ < 0) throw std::runtime_error("cannot open the report " + path + ": " + std::strerror(errno));
  // A run cut off mid-line left a piece without its newline: end it, so
  // this run's first line stands on its own.
  off_t size = ::lseek(descriptor_, 0, SEEK_END);
  // Starts as a newline, so an empty file gets none added.
  char last = '\n';
  if (size > 0 && ::pread(descriptor_, &last, 1, size - 1) == 1 && last != '\n') {
    if (::write(descriptor_, "\n", 1) != 1)
      throw std::runtime_error("cannot write the report " + path + ": " + std::strerror(errno));
  }
}

ReportWriter::~ReportWriter() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void ReportWriter::Add(const PageOutcome& outcome) {
  if (descriptor_ < 0) return;
  std::string line = ReportLine(outcome) + '\n';
  std::unique_lock<std::recursive_mutex> hold;
  // The hold lasts until Add returns and so covers the write. Without a watcher the lock stays
  // empty.
  if (signals_) hold = signals_->HoldOff();
  ssize_t written = ::write(descriptor_, line.data(), line.size());
  // A short write counts as a failure; the rest of the line is not written by a second call.
  if (written != static_cast<ssize_t>(line.size()))
    throw std::runtime_error("cannot write the report " + path_ + ": " +
                             (written < 0 ? std::strerror(errno) : "the disk took only part of a line"));
}

}  // namespace webcrate::batch
