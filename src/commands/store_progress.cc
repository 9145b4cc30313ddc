/*
 * Routes the store's progress to a display that must outlive this object, since the callback holds
 * a reference.
 */
#include "commands/store_progress.h"

namespace tallimar {

StoreProgress::StoreProgress(RecordStore& store, ProgressDisplay& display) : store_(store) {
  store_.SetProgress([&display](uint64_t done, uint64_t total) { display.Report(done, total); });
}

StoreProgress::~StoreProgress() { store_.SetProgress(nullptr); }

}  // namespace tallimar
