// Lists for the tests to read: written to a real file, or fed through a
// real pipe by a writer thread a few bytes at a time.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/list/PageList.h"

namespace webcrate::batch {

// Readable failures: gtest prints an entry field by field.
inline void PrintTo(const ListEntry& entry, std::ostream* out) {
  auto shown = [](const std::string& text) {
    return text.size() <= 100 ? text : text.substr(0, 100) + "... (" + std::to_string(text.size()) + " bytes)";
  };
  *out << "{line " << entry.line << ", title \"" << shown(entry.title) << "\", address \"" << shown(entry.address)
       << "\", problem \"" << entry.problem << "\"}";
}

// The content of tests/fixtures/lists/`name`.
inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(WEBCRATE_TESTDATA) + "/../fixtures/lists/" + name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

struct ReadList {
  std::vector<ListEntry> entries;
  PageList::Format format = PageList::Format::kLines;
};

inline ReadList ReadAll(int fd) {
  ReadList read;
  PageList list(fd);
  while (std::optional<ListEntry> entry = list.Next()) read.entries.push_back(std::move(*entry));
  read.format = list.format();
  return read;
}

// A file holding `content`, removed when this goes.
class ListFile {
 public:
  explicit ListFile(const std::string& content) {
    std::string pattern = (std::filesystem::temp_directory_path() / "webcrate-list-XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    path_ = pattern;
    for (size_t done = 0; fd >= 0 && done < content.size();) {
      ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
    if (fd >= 0) ::close(fd);
  }
  ~ListFile() { ::unlink(path_.c_str()); }
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline ReadList ReadFromFile(const std::string& content) {
  ListFile file(content);
  int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
  ReadList read = ReadAll(fd);
  ::close(fd);
  return read;
}

// Reads `content` from a pipe its writer fills `piece` bytes per write(2).
// The reader reads on to the end even when reading fails, so the writer
// never waits on a full pipe.
inline ReadList ReadFromPipe(const std::string& content, size_t piece) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  std::thread writer([&content, piece, in = ends[1]] {
    for (size_t done = 0; done < content.size();) {
      ssize_t wrote = ::write(in, content.data() + done, std::min(piece, content.size() - done));
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
    ::close(in);
  });
  ReadList read;
  try {
    read = ReadAll(ends[0]);
  } catch (...) {
    char drain[4096];
    while (::read(ends[0], drain, sizeof drain) > 0) {
    }
    writer.join();
    ::close(ends[0]);
    throw;
  }
  writer.join();
  ::close(ends[0]);
  return read;
}

}  // namespace webcrate::batch
