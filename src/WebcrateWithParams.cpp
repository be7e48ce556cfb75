#include "WebcrateWithParams.h"

#include "Common.h"
#include "Failure.h"

namespace webcrate {
namespace {

// Reads entry `index`; a parameter the command line did not give is a
// failure that says which one and how to see the usage.
const std::string& Param(const ParamList& params, size_t index, const char* name) {
  if (index >= params.size()) {
    throw Failure(FailureNumber::kMissingParameter, name,
                  std::string("the command line has no ") + name +
                      " parameter; run webcrate with no parameters to see the usage");
  }
  return params[index];
}

}  // namespace

std::string_view UsageMessage() {
  static constexpr std::string_view kUsage =
      "Syntax : Webcrate <Title> <NavigateURL> <DestinationFolder>"
      "\r\r"
      "Saves the specified URL as a .MHT web archive. You can use Internet Explorer "
      "to open the output file. File will be stored in the <DestinationFolder> folder under the "
      "name <Title>.MHT"
      "\r\r"
      "Example: Webcrate \"Example Domain\" \"http://example.org/\" \"c:\\\""
      "\r"
      "Note: Remember to include the http:// prefix in your URL."
      "\r";
  return kUsage;
}

std::string OutputPath(std::string_view folder, std::string_view separator,
                       std::string_view title) {
  std::string path;
  path.reserve(folder.size() + separator.size() + title.size() + 4);
  path.append(folder).append(separator).append(title).append(".mht");
  return path;
}

void Main(const platform::Platform& platform) {
  // 1. Take the command-line text. 2. Split it into the parameter list.
  const std::string& command_line = platform.CommandLineText();
  ParamList params = ParseParams(command_line);

  // 3. An empty command line shows the usage and touches nothing.
  if (params.size() <= 1) {
    platform.ShowMessageBox(UsageMessage());
    return;
  }

  // 4. The three parameters, in order.
  const std::string& title = Param(params, 0, "Title");
  const std::string& navigate_url = Param(params, 1, "NavigateURL");
  const std::string& destination_folder = Param(params, 2, "DestinationFolder");

  // 5-7. Capture the page before the destination is touched, so a page that
  // cannot be captured leaves no file.
  auto message = platform.CreateMessage();
  message->CreateMHTMLBody(navigate_url);
  auto stream = message->GetStream();

  // 8-10. Create the output file.
  auto file_system = platform.CreateFileSystemObject();
  std::string path = OutputPath(destination_folder, platform.PathSeparator(), title);
  auto file = file_system->CreateTextFile(path, /*overwrite=*/true, /*unicode=*/false);

  // 11-13. Write the archive and close the file, which puts it in place.
  const std::string& text = stream->ReadText();
  file->Write(text);
  file->Close();
}

}  // namespace webcrate
