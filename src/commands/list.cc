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
namespace {

// The transfer table in key order, as the paged listing walks it. The fields are cut from the
// current record's image at places looked up once, not found by name at every transfer.
class TransferTable : public TransferCursor {
 public:
  explicit TransferTable(RecordStore& store) : store_(store), layout_(store) {}
  bool Eof() const override { return store_.Eof(); }
  Transfer Current() const override { return layout_.Read(store_.RecordImage()); }
  void Skip() override { store_.Skip(1); }

 private:
  RecordStore& store_;
  const TransferLayout layout_;
};

}  // namespace

void PRTLST(Session& s) {
  Platform& p = s.platform;
  Screen& screen = s.screen();
  RecordStore& store = p.store();
  ProcScope scope(p.failures(), "PRTLST");

  screen.Restore(s.MSCRN);
  if (!OpenWithIndex(s, "MAIN")) return;  // held by another program: nothing is listed
  int PRNTR = 1;
  std::string FILNME;
  SIPRNT(s, PRNTR, FILNME);
  if (p.keyboard().last_key() == key::kEsc) {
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
    Printer printer(p.failures(), Printer::SettingFromEnvironment(), Printer::kDefaultBusyTimeoutMs,
                    data_dir.empty() ? "." : data_dir);
    ListToPrinter(s, transfers, printer);
  } else {
    ListToReportFile(s, transfers, FILNME);
  }
  p.keyboard().Wait();
  store.CloseAll();
}

}  // namespace tallimar
