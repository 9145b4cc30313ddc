// Appending one transfer and committing it, against one bare 60-byte write plus fdatasync on
// the same disk. Prints the medians and their ratio (target: at most 1.5).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "disk/files.h"
#include "records/record_store.h"
#include "store_bench_util.h"

using namespace tallimar;
using namespace tallimar::bench;

int main() {
  ScratchDir dir;
  MakeTransferTable(dir / "FLDWN.SID", 10000);
  FileSystem files("", dir.path());
  FailureDispatch failures;
  RecordStore store(files, failures);
  store.Use("FLDWN.SID", "MAIN");
  store.IndexOn("UPPER(BBS)+DTOS(DATE)", "FLDWN.SIX");

  int fd = open((dir / "BARE.DAT").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  const std::string sixty(60, 'x');
  std::mt19937 rng(3);
  std::vector<std::string> boards = BoardNames();

  // Disk latency here drifts by a factor of two within seconds (other programs share the
  // disk), so the two are measured in turns, one of each at a time.
  std::vector<double> bare, commit;
  constexpr int kOps = 1000;
  for (int i = 0; i < kOps; ++i) {
    double t0 = NowUs();
    if (write(fd, sixty.data(), sixty.size()) != 60 || fdatasync(fd) != 0) return 1;
    bare.push_back(NowUs() - t0);

    std::string image = TransferImage(rng, boards);
    t0 = NowUs();
    store.Append();
    store.Replace("BBS", std::string_view(image).substr(1, 30));
    store.Replace("FLE", std::string_view(image).substr(31, 12));
    store.Replace("UPDWN", std::string_view(image).substr(43, 1));
    store.Replace("DATE", Date::FromDtos(std::string_view(image).substr(44, 8)));
    store.Replace("TIME", std::string_view(image).substr(52, 8));
    store.Commit();
    commit.push_back(NowUs() - t0);
  }
  close(fd);
  double b = Median(bare), c = Median(commit);
  std::printf("append+commit (table with index, %d x): median %.1f us\n", kOps, c);
  std::printf("bare 60-byte write+fdatasync:            median %.1f us\n", b);
  std::printf("ratio append+commit / bare: %.2f (target <= 1.5)\n", c / b);
  return 0;
}
