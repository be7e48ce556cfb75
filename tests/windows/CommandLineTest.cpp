// The raw command line, as Windows hands it over, reaches ParseParams as it
// stands once the program's name and the one space or tab after it are
// gone. Prints each case that differs and exits 1 if any does.
#include <cstdio>
#include <string>
#include <vector>

#include "ParseParams.h"
#include "JsonText.h"
#include "platform/windows/CommandLine.h"

namespace {

struct Case {
  const wchar_t* raw;
  webcrate::ParamList expected;
};

const Case kCases[] = {
    // The name alone, or with the one space after it: the usage.
    {L"Webcrate.exe", {L""}},
    {L"Webcrate.exe ", {L""}},
    {L"\"C:\\Program Files\\Web Crate\\Webcrate.exe\"", {L""}},
    {L"\"C:\\Program Files\\Web Crate\\Webcrate.exe\" ", {L""}},
    // A quoted path with spaces ends at its closing quote.
    {L"\"C:\\Program Files\\Web Crate\\Webcrate.exe\" \"My Page\" http://x/ C:\\out",
     {L"My Page", L"http://x/", L"C:\\out", L""}},
    // ...even with no space after it.
    {L"\"C:\\a b\\Webcrate.exe\"T U V", {L"T", L"U", L"V", L""}},
    // An unclosed quote makes the whole line the name.
    {L"\"C:\\a b\\Webcrate.exe T U V", {L""}},
    // An unquoted name ends at the first space or tab; only one goes with it.
    {L"Webcrate.exe  a", {L"", L"a", L""}},
    {L"Webcrate.exe\ta b c", {L"a", L"b", L"c", L""}},
    {L"Webcrate.exe\t\ta", {L"\ta", L""}},
    {L"Webcrate.exe \ta", {L"\ta", L""}},
    {L"C:\\tools\\Webcrate.exe T U V W", {L"T", L"U", L"V", L"W", L""}},
    // Quotes inside words only switch quoting; a backslash is ordinary.
    {L"Webcrate.exe ab\"c d\"e x", {L"abc de", L"x", L""}},
    {L"Webcrate.exe \"a\"\"b\" c", {L"ab", L"c", L""}},
    {L"Webcrate.exe \"T\" \"U\" \"c:\\\"", {L"T", L"U", L"c:\\", L""}},
    {L"Webcrate.exe a\\\"b c\"", {L"a\\b c", L""}},
    // A lone parameter, and a trailing space.
    {L"Webcrate.exe --help", {L"--help", L""}},
    {L"Webcrate.exe a ", {L"a", L"", L""}},
    // Characters outside the Basic Multilingual Plane stay as their pairs.
    {L"Webcrate.exe \U0001F600\u00e9 http://x/ C:\\o", {L"\U0001F600\u00e9", L"http://x/", L"C:\\o", L""}},
};

std::string Show(const webcrate::ParamList& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + JsonText(list[i]);
  return out + "]";
}

}  // namespace

int main() {
  int failed = 0;
  for (const Case& c : kCases) {
    webcrate::ParamList got =
        webcrate::ParseParams(webcrate::platform::TextAfterProgramName(c.raw));
    if (got != c.expected) {
      ++failed;
      std::printf("FAIL %s\n  got      %s\n  expected %s\n", JsonText(c.raw).c_str(),
                  Show(got).c_str(), Show(c.expected).c_str());
    }
  }
  std::printf("%d of %zu command lines split as expected\n",
              static_cast<int>(std::size(kCases)) - failed, std::size(kCases));
  return failed == 0 ? 0 : 1;
}
