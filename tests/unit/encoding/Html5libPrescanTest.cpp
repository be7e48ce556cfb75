// html5lib's encoding tests (tests/testdata/html5lib/SOURCES.md): a
// document's BOM or the prescan of its first 1024 bytes finds the encoding
// each names, windows-1252 standing for "nothing declared".
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/encoding/Encoding.h"
#include "capture/encoding/EncodingSniffing.h"
#include "capture/encoding/Prescan.h"

namespace webcrate::encoding {
namespace {

struct Record {
  std::string data;
  std::string encoding;
};

// "#data" then "#encoding" sections; the line break before a section
// header belongs to no section.
std::vector<Record> ReadRecords(const std::string& name) {
  std::ifstream in(std::string(WEBCRATE_TESTDATA) + "/html5lib/encoding/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  std::vector<Record> records;
  size_t at = 0;
  while ((at = text.find("#data\n", at)) != std::string::npos) {
    size_t data = at + 6;
    size_t header = text.find("\n#encoding\n", data);
    if (header == std::string::npos) break;
    size_t value = header + 11;
    size_t value_end = text.find('\n', value);
    if (value_end == std::string::npos) value_end = text.size();
    records.push_back({text.substr(data, header - data), text.substr(value, value_end - value)});
    at = value_end;
  }
  return records;
}

// Where the document first declares a charset, past its BOM.
size_t FirstCharsetDeclaration(std::string_view data) {
  std::string lower(data);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lower.find("charset");
}

TEST(Html5libPrescan, FindsTheEncodingOfEveryDocument) {
  int cases = 0;
  int passed = 0;
  int late = 0;
  for (const char* file : {"tests1.dat", "tests2.dat", "test-yahoo-jp.dat"}) {
    std::vector<Record> records = ReadRecords(file);
    EXPECT_FALSE(records.empty()) << file;
    for (const Record& record : records) {
      ++cases;
      std::optional<Encoding> expected = EncodingForLabel(record.encoding);
      ASSERT_TRUE(expected) << file << ": unknown label " << record.encoding;
      SniffedEncoding sniffed = DetermineDocumentEncoding(record.data, "", std::nullopt);
      Encoding found = sniffed.encoding.value_or(Encoding::kWindows1252);
      if (found == *expected) {
        ++passed;
        continue;
      }
      // html5lib also expects a declaration after the first 1024 bytes,
      // which its parser finds and then starts over in. We read a document
      // in what its first 1024 bytes say, so that it can be scanned as it
      // arrives: such a document reads as declaring nothing.
      if (FirstCharsetDeclaration(record.data) >= kPrescanLength) {
        EXPECT_EQ(sniffed.source, EncodingSource::kNone) << file << ":\n" << record.data.substr(0, 300);
        ++late;
        continue;
      }
      ADD_FAILURE() << file << ": found " << NameOf(found) << ", expected " << NameOf(*expected) << " in\n"
                    << record.data.substr(0, 300);
    }
  }
  EXPECT_GT(passed, 0);
  std::printf("html5lib encoding: %d of %d documents pass, %d declare their encoding only after 1024 bytes\n",
              passed, cases, late);
}

}  // namespace
}  // namespace webcrate::encoding
