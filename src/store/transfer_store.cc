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

void AttachIndex(Platform& p) { p.store().SetIndex(kIndexFile, kTransferKey); }

bool OpenWithIndex(Platform& p, std::string_view alias) {
  if (!p.store().Use(kTransferFile, alias)) return false;
  AttachIndex(p);
  return true;
}

}  // namespace tallimar
