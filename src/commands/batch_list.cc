// list: the bytes of List to a report file, to standard output or a file. The listing is
// written by the same steps as the screen's (WritePagedListing over the table in key order),
// teed into the output as the report file is teed in, and ends, as the report file does when
// it is closed, with the end-of-file byte.
#include "commands/batch.h"
#include "commands/batch_output.h"
#include "commands/list.h"
#include "listing/paged_listing.h"
#include "output/report_file.h"
#include "platform/platform.h"
#include "store/transfer_store.h"

namespace tallimar {
namespace {

// Console output into a batch output, as report-file output is.
class OutputTee : public ConsoleTee {
 public:
  OutputTee(Screen& screen, BatchOutput& out) : screen_(screen), out_(out) {
    screen_.AddTee(this);
  }
  ~OutputTee() override { screen_.RemoveTee(this); }
  OutputTee(const OutputTee&) = delete;
  OutputTee& operator=(const OutputTee&) = delete;

  void ConsoleBytes(std::string_view bytes, SourceLocation) override { out_.Write(bytes); }

 private:
  Screen& screen_;
  BatchOutput& out_;
};

}  // namespace

int BatchList(BatchRun& run, const OutputTarget& output) {
  Platform& p = run.session.platform;
  ProcScope scope(p.failures(), "PRTLST");
  LoadSettingsOrFail(run);
  PrepareTables(run);
  UseOrFail(run, kTransferFile, "MAIN");
  AttachIndex(p);
  BatchOutput out(run, output);
  {
    TransferTable transfers(p.store());
    OutputTee tee(p.screen(), out);
    WritePagedListing(p.screen(), p.keyboard(), transfers);
  }
  out.Write(std::string_view("\x1a", 1));  // ReportFile::kEndOfFile, as Close appends it
  static_assert(ReportFile::kEndOfFile == 0x1a);
  out.Commit();
  p.store().CloseAll();
  return kExitDone;
}

}  // namespace tallimar
