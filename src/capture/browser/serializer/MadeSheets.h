// The text each constructed stylesheet was made from, as record-sheets.js
// reports it through a protocol binding while the page runs: the CSSOM
// alone cannot always write such a sheet again without losing rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace webcrate::browser {

class MadeSheets {
 public:
  // Keeps the report in `params` (of Runtime.bindingCalled) when it is one
  // of record-sheets.js's binding (kSheetBinding); true when it was.
  bool Take(const nlohmann::json& params);

  // What the serializer is handed: [{text, rules}], the latest of each sheet.
  nlohmann::json List() const;

 private:
  std::map<int64_t, nlohmann::json> sheets_;
  size_t bytes_ = 0;
};

}  // namespace webcrate::browser
