/*
 * Opens tables for commands and turns a refusal into a message with every table closed; the index
 * is attached only after a successful open.
 */
#include "commands/table_use.h"

#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "screen/message_box.h"

namespace tallimar {

bool UseForCommand(Session& s, std::string_view file, std::string_view alias, DbfUse use) {
  RecordStore& store = s.platform.store();
  if (store.Use(file, alias, use)) return true;
  const std::string name = WithDefaultExtension(file, ".DBF");
  // EWOULDBLOCK is what a non-blocking lock reports when another holds it; any other errno reads
  // as access denied.
  const bool in_use = store.refused_errno() == EWOULDBLOCK;
  MSG(s, " ERROR FILE " + name + " ", in_use ? " IN USE BY ANOTHER PROGRAM " : " ACCESS DENIED ",
      false, 12, 2);
  store.CloseAll();
  return false;
}

bool OpenWithIndex(Session& s, std::string_view alias) {
  if (!UseForCommand(s, kTransferFile, alias)) return false;
  AttachIndex(s.platform);
  return true;
}

}  // namespace tallimar
