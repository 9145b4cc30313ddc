#include "store/transfer_store.h"

#include <string>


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
  if (!store.Use(kTransferFile, alias)) return false;
  store.SetIndex(kIndexFile);
  return true;
}

}  // namespace tallimar
