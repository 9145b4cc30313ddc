// Packing a table of 1,000,000 records (one in ten deleted) against copying the file (1 MiB
// blocks, then fsync). Prints both and the ratio (target: at most 3), and the pack with an
// attached index, which also rebuilds the index.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "disk/files.h"
#include "records/record_store.h"
#include "store_bench_util.h"

using namespace tallimar;
using namespace tallimar::bench;

namespace {

// Gives the elapsed microseconds, opens, fsync and closes included, or -1 when a write falls
// short. Also used untimed, to lay down a fresh table.
double CopyFile(const std::string& from, const std::string& to) {
  double t0 = NowUs();
  int in = open(from.c_str(), O_RDONLY);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string buf(1 << 20, '\0');
  ssize_t n;
  while ((n = read(in, buf.data(), buf.size())) > 0) {
    if (write(out, buf.data(), static_cast<size_t>(n)) != n) return -1;
  }
  fsync(out);
  close(in);
  close(out);
  return NowUs() - t0;
}

// Record numbers start at 1, so this marks 1, 11, 21 up to 999,991: 100,000 of 1,000,000.
void DeleteEveryTenth(RecordStore& store) {
  for (uint32_t r = 1; r <= store.RecCount(); r += 10) {
    store.Goto(r);
    store.Delete();
  }
  // Committed here, before the caller starts its clock for the pack.
  store.Commit();
}

}  // namespace

int main() {
  ScratchDir dir;
  MakeTransferTable(dir / "MASTER.SID", 1000000);
  std::vector<double> copy, pack, pack_indexed;
  for (int round = 0; round < 3; ++round) {
    // Each round starts from the untouched master, since the pack changes FLDWN.SID itself.
    CopyFile(dir / "MASTER.SID", dir / "FLDWN.SID");
    FileSystem files("", dir.path());
    FailureDispatch failures;
    RecordStore store(files, failures);
    store.Use("FLDWN.SID");
    DeleteEveryTenth(store);
    // Timed before the pack, while the file still holds all 1,000,000 records.
    copy.push_back(CopyFile(dir / "FLDWN.SID", dir / "COPY.SID"));
    double t0 = NowUs();
    store.Pack();
    pack.push_back(NowUs() - t0);
    // 1,000,000 less the 100,000 marked; a mismatch is only printed and the run goes on.
    if (store.RecCount() != 900000) std::printf("unexpected count %u\n", store.RecCount());

    // Closed before the file is overwritten with the full table.
    store.Close();
    CopyFile(dir / "MASTER.SID", dir / "FLDWN.SID");
    store.Use("FLDWN.SID");
    // Built outside the timed span, so only the index work done within Pack counts.
    store.IndexOn("UPPER(BBS)+DTOS(DATE)", "FLDWN.SIX");
    DeleteEveryTenth(store);
    t0 = NowUs();
    store.Pack();
    pack_indexed.push_back(NowUs() - t0);
  }
  double c = Median(copy), p = Median(pack), pi = Median(pack_indexed);
  std::printf("copy 60 MB table file:            %.0f ms\n", c / 1000);
  std::printf("pack 1,000,000 records (no index): %.0f ms; ratio %.2f (target <= 3)\n", p / 1000,
              p / c);
  std::printf("pack with the index rebuilt:       %.0f ms; ratio %.2f\n", pi / 1000, pi / c);
  return 0;
}
