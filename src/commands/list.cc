/*
 * Runs the List command: opens the transfer table in key order, asks for a destination, then
 * browses, prints or writes a report file. The printer and the report file walk the table through
 * TransferTable, which moves the store's own record position, so the store has to stay open until
 * the listing is done.
 */
#include "commands/list.h"
#include "commands/table_use.h"

#include "listing/browse.h"
#include "listing/destination_dialog.h"
#include "listing/paged_listing.h"
#include "base/keys.h"
#include "output/printer.h"
#include "store/transfer.h"
#include "store/transfer_store.h"

namespace tallimar {

// The layout is taken from the store here, so the table must already be open.
TransferTable::TransferTable(RecordStore& store) : store_(store), layout_(store) {}
bool TransferTable::Eof() const { return store_.Eof(); }
Transfer TransferTable::Current() const { return layout_.Read(store_.RecordImage()); }
void TransferTable::Skip() { store_.Skip(1); }

void PRTLST(Session& s) {
  Platform& p = s.platform;
  Screen& screen = s.screen();
  RecordStore& store = p.store();
  ProcScope scope(p.failures(), "PRTLST");

  screen.Restore(s.MSCRN);
  if (!OpenWithIndex(s, "MAIN")) return;  // held by another program: nothing is listed
  // Said on the menu after the listing, which itself shows nothing then.
  if (store.Eof()) s.notice = "NO TRANSFERS STORED";
  int PRNTR = 1;
  std::string FILNME;
  SIPRNT(s, PRNTR, FILNME);
  // Escape is told by the last key, not by PRNTR, so it is tested before any destination is acted
  // on.
  if (p.keyboard().last_key() == key::kEsc) {
    s.notice.clear();
    store.CloseAll();
    return;
  }
  if (PRNTR == 1) {
    BBPRNT1(s);
    store.CloseAll();
    return;
  }

  TransferTable transfers(store);
  if (PRNTR == 2) {
    const std::string& data_dir = p.files().current_dir();
    Printer printer(p.failures(), Printer::UserSetting(), Printer::kDefaultBusyTimeoutMs,
                    data_dir.empty() ? "." : data_dir);
    ListToPrinter(s, transfers, printer);
  } else {
    ListToReportFile(s, transfers, FILNME);
  }
  // Reached only by the printer and report file paths; the browse has returned above.
  p.keyboard().Wait();
  store.CloseAll();
}

}  // namespace tallimar
