// The record store's long work shown by a progress figure.
#pragma once

#include "records/record_store.h"
#include "widgets/progress.h"

namespace tallimar {

// While it lives, the record store's long work (RecordStore::SetProgress) reports to `display`.
class StoreProgress {
 public:
  StoreProgress(RecordStore& store, ProgressDisplay& display);
  ~StoreProgress();
  StoreProgress(const StoreProgress&) = delete;
  StoreProgress& operator=(const StoreProgress&) = delete;

 private:
  RecordStore& store_;
};

}  // namespace tallimar
