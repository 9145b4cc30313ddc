/*
 * Makes the transfer table and its index when they are missing, and opens the two together.
 * EnsureTable leaves closed the table it has created, so a caller opens the table before
 * EnsureIndex, which indexes whatever is open. The Session overload opens through UseForCommand,
 * which tells the user of a refusal.
 */
#include "store/transfer_store.h"

#include <cerrno>
#include <string>

#include "screen/message_box.h"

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

bool UseForCommand(Session& s, std::string_view file, std::string_view alias, DbfUse use) {
  RecordStore& store = s.platform.store();
  if (store.Use(file, alias, use)) return true;
  const std::string name = WithDefaultExtension(file, ".DBF");
  // Any refusal other than a lock conflict is shown as denied access.
  const bool in_use = store.refused_errno() == EWOULDBLOCK;
  MSG(s, " ERROR FILE " + name + " ", in_use ? " IN USE BY ANOTHER PROGRAM " : " ACCESS DENIED ",
      false, 12, 2);
  store.CloseAll();
  return false;
}

bool OpenWithIndex(Session& s, std::string_view alias) {
  if (!UseForCommand(s, kTransferFile, alias)) return false;
  s.platform.store().SetIndex(kIndexFile);
  return true;
}

}  // namespace tallimar
