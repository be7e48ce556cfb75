#include "capture/Capture.h"

#include "capture/Assembly.h"
#include "capture/Crawl.h"
#include "capture/RootAddress.h"

namespace webcrate::capture {

CapturedPage CapturePage(const std::string& address, const CaptureOptions& options) {
  url::Url root = ParseRootAddress(address);
  std::vector<std::unique_ptr<Resource>> resources = Crawl(options).Run(root);
  return Assemble(resources, options.fetch.max_total_bytes);
}

}  // namespace webcrate::capture
