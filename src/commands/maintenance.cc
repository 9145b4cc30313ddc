#include "commands/maintenance.h"
#include "commands/store_progress.h"
#include "commands/table_use.h"

#include <string>
#include <variant>

#include "widgets/field_entry.h"
#include "base/keys.h"
#include "widgets/progress.h"
#include "records/key_index.h"
#include "screen/message_box.h"
#include "screen/shadow.h"
#include "store/transfer.h"
#include "store/transfer_store.h"
#include "store/update_ledger.h"

namespace tallimar {
namespace {

// The row of the count of the range, below the warning's box and its shadow.
constexpr int kHeldRow = 22;

}  // namespace

void ReindexCommand(Session& s) {
  Platform& p = s.platform;
  ProcScope scope(p.failures(), "REINDEX");
  s.screen().Restore(s.MSCRN);
  SBOX(s, 1, s.colours.SELCOLOR, Session::kTitleLine, Session::kCreditLine);
  SBOX(s, 12, s.colours.SELCOLOR, " REINDEXING DATABASE ", "");
  // A table left open by an earlier command holds the index file: close it first.
  p.store().CloseAll();
  // The table is opened before its index goes: one that another program holds keeps its index,
  // and the command does nothing.
  EnsureTable(p);
  if (UseForCommand(s, kTransferFile)) {
    RemoveIndexFile(p.files().Resolve(kIndexFile));  // with its journal files
    ProgressDisplay progress(s.screen(), p.clock());
    StoreProgress reporting(p.store(), progress);
    EnsureIndex(p);
    // The index holds one key for every record of the table.
    s.notice = "ReIndex: " + std::to_string(p.store().RecCount()) + " keys";
  }
  s.screen().Restore(s.MSCRN);
}

std::function<bool(std::string_view record)> PurgeMatcher(const RecordStore& store, Date from,
                                                         Date to) {
  const DbfField date = store.FieldLayout(kDateField);
  return [date, from, to](std::string_view record) {
    const Date d = Date::FromDtos(record.substr(date.offset, date.width));
    return from <= d && d <= to;
  };
}

namespace {

// The log directory the settings name (DRV); "" while none is set.
std::string SettingsDrv(Platform& p) {
  const Value* drv = p.vars().Find("DRV");
  return drv != nullptr && std::holds_alternative<std::string>(*drv) ? std::get<std::string>(*drv)
                                                                      : std::string();
}

}  // namespace

uint64_t PurgeOpenTable(Platform& p, Date from, Date to) {
  RecordStore& store = p.store();
  AttachIndex(p);
  // Every record dated within the range goes; the marks travel with the pack instead of being
  // written into the table one by one, so an interrupted purge leaves the table either as it
  // was or without exactly the range. (Visiting in key order or in record order marks the same
  // records; record order reads the file once, front to back.)
  const auto in_range = PurgeMatcher(store, from, to);
  uint64_t removed = 0;
  const auto remove = [&in_range, &removed](std::string_view record) {
    if (!in_range(record)) return false;
    if (record[0] != '*') ++removed;
    return true;
  };
  // An Update in progress counts its stored transfers from the table's size, which the pack
  // changes: the ledger's bracket keeps the count right wherever the purge is cut short.
  PackBracket bracket(p.files(), SettingsDrv(p), store.RecCount(), p.failures());
  store.PackRemoving(remove);
  bracket.Done(store.RecCount());
  return removed;
}

void PurgeCommand(Session& s) {
  Platform& p = s.platform;
  Screen& screen = s.screen();
  ProcScope scope(p.failures(), "PURGE");
  screen.Restore(s.MSCRN);
  SBOX(s, 1, s.colours.SELCOLOR, Session::kTitleLine, "  Purge Step  ");

  Date BDTE = Date::FromYmd(1990, 1, 1);
  Date EDTE = p.clock().Today();

  const std::string OLDCOLOR = screen.SetColour(s.colours.SELCOLOR);
  screen.Blank(24, 0, 24, 79);
  screen.Write(24, 33, "Escape to Exit");

  SHADEBOX(s, 11, 24, 14, 55, 1, s.colours.EDITCOLOR);
  screen.Write(12, 26, "Purge Records from:");
  screen.Write(13, 26, "                to:");
  FieldEntry fields(p);
  fields.GetDate(12, 45, BDTE);
  fields.GetDate(13, 45, EDTE);
  fields.Read();
  if (p.keyboard().last_key() == key::kEsc) return;

  // How many transfers the range holds, on a line of its own below the warning. A table that
  // cannot be had (missing, or held by another program) is not counted; the purge after YES
  // tells why.
  if (p.files().Exists(kTransferFile) && p.store().Use(kTransferFile)) {
    const uint64_t held = p.store().CountVisible(PurgeMatcher(p.store(), BDTE, EDTE));
    const std::string text = " " + std::to_string(held) + " transfers in this range ";
    const std::string kept = screen.SetColour(s.colours.MSGCOLOR);
    screen.Write(kHeldRow, 40 - static_cast<int>(text.size()) / 2, text);
    screen.SetColour(kept);
  }
  const bool go = MSG(
      s,
      " WARNING! This will Remove all Records Between " + BDTE.Display() + " and " + EDTE.Display(),
      " Continue ? ", true, 16, 2);
  if (go) {
    RecordStore& store = p.store();
    if (!UseForCommand(s, kTransferFile)) {
      screen.SetColour(OLDCOLOR);
      return;
    }
    SBOX(s, 16, s.colours.MSGCOLOR, " Purging File ", " Please Stand by ");
    ProgressDisplay progress(screen, p.clock());
    StoreProgress reporting(store, progress);
    const uint64_t removed = PurgeOpenTable(p, BDTE, EDTE);
    s.notice = "Purge: " + std::to_string(removed) + " transfers removed";
  }
  screen.SetColour(OLDCOLOR);
}

}  // namespace tallimar
