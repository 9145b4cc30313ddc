// The paged listing into a report file, the screen echo included, against one buffered write of
// the same bytes. The record store's share (the index scan and the table read) is measured by
// the store's own benchmarks; this one measures what the listing adds on top of them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "listing/paged_listing.h"
#include "support/headless/headless_platform.h"
#include "screen/session.h"

namespace tallimar {
namespace {

namespace fs = std::filesystem;

// `count` transfers in key order without holding them: 40 boards, uploads and downloads mixed.
class SyntheticCursor : public TransferCursor {
 public:
  explicit SyntheticCursor(int64_t count) : count_(count) {
    for (int i = 0; i < 3000; ++i) {
      dates_[i] = Date::FromDayNumber(Date::FromYmd(1990, 1, 1).DayNumber() + i);
    }
  }
  bool Eof() const override { return next_ >= count_; }
  Transfer Current() const override {
    const int64_t board = next_ * 40 / count_;
    Transfer row;
    row.BBS = "BOARD NUMBER " + std::to_string(board);
    row.FLE = "FILE" + std::to_string(next_ % 100000) + ".ZIP";
    row.UPDWN = next_ % 3 == 0 ? "U" : "D";
    row.DATE = dates_[next_ % 3000];
    row.TIME = "12:34:56";
    return row;
  }
  void Skip() override { ++next_; }

 private:
  int64_t count_;
  int64_t next_ = 0;
  Date dates_[3000];
};

fs::path BenchDir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "tallimar-bench-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }();
  return dir;
}

void BM_ListingToReportFile(benchmark::State& state) {
  const int64_t n = state.range(0);
  int64_t bytes = 0;
  for (auto _ : state) {
    HeadlessPlatform hp;
    hp.clock().set_real_elapsed(true);  // the listing's key checks by the machine's time
    Session session(hp.platform());
    SyntheticCursor cursor(n);
    ListToReportFile(session, cursor, "BENCH.LST", BenchDir().string());
    bytes = static_cast<int64_t>(fs::file_size(BenchDir() / "BENCH.LST"));
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["report_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListingToReportFile)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One buffered write of the report's bytes: the floor the listing is compared with.
void BM_WriteReportBytes(benchmark::State& state) {
  const int64_t n = state.range(0);
  {
    HeadlessPlatform hp;
    hp.clock().set_real_elapsed(true);  // the listing's key checks by the machine's time
    Session session(hp.platform());
    SyntheticCursor cursor(n);
    ListToReportFile(session, cursor, "BENCH.LST", BenchDir().string());
  }
  std::ifstream in(BenchDir() / "BENCH.LST", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  const std::string out = (BenchDir() / "PLAIN.LST").string();
  for (auto _ : state) {
    std::FILE* f = std::fopen(out.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_WriteReportBytes)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallimar

BENCHMARK_MAIN();
