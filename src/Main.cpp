#include "Main.h"

#include <string>

#include "ParseParams.h"
#include "Failure.h"

namespace webcrate {
namespace {

// The usage message's first line, repeated where a parameter is missing.
#define WEBCRATE_SYNTAX "Syntax : Webcrate <Title> <NavigateURL> <DestinationFolder>"

// Reads entry `index`; a parameter the command line did not give is a
// failure that says which one and how to see the usage.
const Text& Param(const ParamList& params, size_t index, const char* name) {
  if (index < params.size()) return params[index];
  std::string detail;
  if (params.size() == 2) {
    // A lone parameter is the title by the splitting rules, so "--help"
    // lands here: say what is needed rather than only what is missing.
    detail = "three parameters are needed and the command line holds one";
    if (params[0].starts_with(WEBCRATE_TEXT('-'))) {
      detail += " (webcrate reads no options such as --help)";
    }
    detail += "; run webcrate with no parameters to see the usage. " WEBCRATE_SYNTAX;
  } else {
    detail = std::string("the command line has no ") + name +
             " parameter; run webcrate with no parameters to see the usage";
  }
  throw Failure(FailureNumber::kMissingParameter, name, std::move(detail));
}

}  // namespace

TextView UsageMessage() {
  static constexpr TextView kUsage = WEBCRATE_TEXT(
      WEBCRATE_SYNTAX
      "\r\r"
      "Saves the specified URL as a .MHT web archive. You can use Internet Explorer "
      "to open the output file. File will be stored in the <DestinationFolder> folder under the "
      "name <Title>.MHT"
      "\r\r"
      "Example: Webcrate \"Example Domain\" \"http://example.org/\" \"c:\\\""
      "\r"
      "Note: Remember to include the http:// prefix in your URL."
      "\r");
  return kUsage;
}

Text OutputPath(TextView folder, TextView separator, TextView title) {
  static constexpr TextView kExtension = WEBCRATE_TEXT(".mht");
  Text path;
  path.reserve(folder.size() + separator.size() + title.size() + kExtension.size());
  path.append(folder).append(separator).append(title).append(kExtension);
  return path;
}

void Main(const platform::Platform& platform) {
  // 1. Take the command-line text. 2. Split it into the parameter list.
  const Text& command_line = platform.CommandLineText();
  ParamList params = ParseParams(command_line);

  // 3. An empty command line shows the usage and touches nothing.
  if (params.size() <= 1) {
    platform.ShowMessageBox(UsageMessage());
    return;
  }

  // 4. The three parameters, in order.
  const Text& title = Param(params, 0, "Title");
  const Text& navigate_url = Param(params, 1, "NavigateURL");
  const Text& destination_folder = Param(params, 2, "DestinationFolder");

  // 5-7. Capture the page before the destination is touched, so a page that
  // cannot be captured leaves no file.
  auto message = platform.CreateMessage();
  message->CreateMHTMLBody(navigate_url);
  auto stream = message->GetStream();

  // 8-10. Create the output file.
  auto file_system = platform.CreateFileSystemObject();
  Text path = OutputPath(destination_folder, platform.PathSeparator(), title);
  auto file = file_system->CreateTextFile(path, /*overwrite=*/true, /*unicode=*/false);

  // 11-13. Write the archive and close the file, which puts it in place.
  // Held by reference: the archive can be hundreds of megabytes.
  const auto& text = stream->ReadText();
  file->Write(text);
  file->Close();
}

}  // namespace webcrate
