#include "capture/browser/serializer/MadeSheets.h"

#include "capture/browser/Scripts.h"

namespace webcrate::browser {
namespace {

// Of reported text in all: a page that keeps rebuilding sheets is written
// from the CSSOM past this.
constexpr size_t kMaxBytes = size_t{32} << 20;

}  // namespace

bool MadeSheets::Take(const nlohmann::json& params) {
  if (params.value("name", "") != kSheetBinding) return false;
  const std::string payload = params.value("payload", "");
  nlohmann::json sheet = nlohmann::json::parse(payload, nullptr, false);
  if (!sheet.is_object() || !sheet["id"].is_number_integer() || !sheet["text"].is_string() ||
      !sheet["rules"].is_string() || bytes_ + payload.size() > kMaxBytes) {
    return true;
  }
  bytes_ += payload.size();
  const int64_t id = sheet["id"].get<int64_t>();
  sheets_[id] = {{"text", std::move(sheet["text"])}, {"rules", std::move(sheet["rules"])}};
  return true;
}

nlohmann::json MadeSheets::List() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [id, sheet] : sheets_) list.push_back(sheet);
  return list;
}

}  // namespace webcrate::browser
