#include "store/transfer_store.h"

namespace tallimar {

void EnsureTable(Platform& p) {
  if (p.files().Exists(kTransferFile)) return;
  RecordStore& store = p.store();
  store.Use(kTemplateFile);
  store.CopyStructure(kTransferFile);
  store.Close();
}

void EnsureIndex(Platform& p) {
  if (p.files().Exists(kIndexFile)) return;
  p.store().IndexOn(kTransferKey, kIndexFile);
}

bool OpenWithIndex(Platform& p, std::string_view alias) {
  RecordStore& store = p.store();
  const bool opened = store.Use(kTransferFile, alias);
  // Attaching the index is the next step whether the open was dropped or not: without the
  // table it is refused with "database required", as a step after a dropped open is.
  store.SetIndex(kIndexFile);
  return opened;
}

}  // namespace tallimar
