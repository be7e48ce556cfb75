// What each format of list offers the reader: its entries, one by one.
#pragma once

#include <optional>

#include "batch/list/ListEntry.h"

namespace webcrate::batch {

class EntrySource {
 public:
  virtual ~EntrySource() = default;
  // The next entry; nullopt at the end. Throws ListError.
  virtual std::optional<ListEntry> Next() = 0;
};

}  // namespace webcrate::batch
