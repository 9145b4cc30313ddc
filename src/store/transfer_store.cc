#include "store/transfer_store.h"

#include <memory>
#include <string>

#include "records/dbf_table.h"
#include "records/key_index.h"

namespace tallimar {

void EnsureTable(Platform& p) {
  // Only a name under which nothing stands is a table to make: anything else there (a directory,
  // a FIFO, a symbolic link to a disk that is not mounted) is for the open to report.
  bool missing = false;
  CheckOwnFileName(p.files().Resolve(kTransferFile), &missing);
  if (!missing) return;
  RecordStore& store = p.store();
  store.Use(kTemplateFile);
  store.CopyStructure(kTransferFile);
  store.Close();
}

void EnsureIndex(Platform& p) {
  // Only an index file stops the build; anything else under its name is for the build to
  // report.
  FileSystem& files = p.files();
  bool missing = false;
  if (CheckOwnFileName(files.Resolve(kIndexFile), &missing) == 0 && !missing) return;
  p.store().IndexOn(kTransferKey, kIndexFile);
}

bool IndexBehindTable(Platform& p) {
  int err = 0;
  uint32_t count = 0;
  {
    const std::unique_ptr<DbfTable> table = DbfTable::Open(p.files().Resolve(kTransferFile), &err);
    if (!table) return false;
    count = table->record_count();
  }
  std::unique_ptr<KeyIndex> index;
  if (KeyIndex::Open(p.files().Resolve(kIndexFile), &index, &err) != IndexStatus::kOk) return false;
  return index->covered() < count;
}

void AttachIndex(Platform& p) { p.store().SetIndex(kIndexFile, kTransferKey); }

bool OpenWithIndex(Platform& p, std::string_view alias) {
  if (!p.store().Use(kTransferFile, alias)) return false;
  AttachIndex(p);
  return true;
}

}  // namespace tallimar
