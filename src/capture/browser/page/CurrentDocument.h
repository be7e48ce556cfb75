// The document the top frame shows, followed as the page sends its reader
// on: its address, how far it has loaded, and the world webcrate's scripts
// run in there. Each new document brings a new world, the old one gone.
#pragma once

#include <string>

#include "capture/browser/protocol/DevToolsSession.h"

namespace webcrate::browser {

// The name of the isolated world made in every document for webcrate.
inline constexpr const char* kWorldName = "webcrate";

class CurrentDocument {
 public:
  // Follows the top frame `frame_id` of the page attached as `page_session`.
  CurrentDocument(DevToolsSession& session, std::string page_session, std::string frame_id);

  const std::string& Frame() const { return frame_; }
  const std::string& Url() const { return url_; }  // "" until the first commit
  bool Parsed() const { return parsed_; }
  // Its load is over: its load event fired, or the frame stopped loading
  // without one (a navigation that began aborted its parser, and then was
  // refused or became a download, so no load event ever comes).
  bool Loaded() const { return loaded_; }
  // webcrate's world in this document, 0 while it has none.
  int Context() const { return context_; }
  // Documents committed so far; a change means the page went on.
  size_t Commits() const { return commits_; }
  Clock::time_point CommittedAt() const { return committed_at_; }

 private:
  void OnNavigated(const Json& frame);
  void OnContextCreated(const Json& context);

  std::string session_;
  std::string frame_;
  std::string url_;
  bool parsed_ = false;
  bool loaded_ = false;
  int context_ = 0;
  size_t commits_ = 0;
  Clock::time_point committed_at_ = Clock::now();
};

}  // namespace webcrate::browser
