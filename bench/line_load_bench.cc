// Line loading a 100 MB log into the staging table (BBSLOG 254 wide) against reading the same
// file in 64 KiB blocks and splitting it at CR. Prints both and the ratio (target: at most 3),
// on the disk of the current directory (the load ends with one fdatasync of the table) and on
// /dev/shm (memory only, where a sync costs nothing).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "disk/files.h"
#include "records/record_store.h"
#include "store_bench_util.h"

using namespace tallimar;
using namespace tallimar::bench;

namespace {

// Lines of 20 to 110 bytes ending in CR LF, as the communication programs write them.
void MakeLog(const std::string& path, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937 rng(5);
  const char* words[] = {"Connected", "to",     "The",    "Castle",   "BBS",
                         "Download",  "Upload", "ZMODEM", "FILE.ZIP", "12:34:56",
                         "07/04/91",  "cps",    "bytes",  "OK"};
  std::string line;
  size_t written = 0;
  while (written < bytes) {
    line.clear();
    size_t target = 20 + rng() % 90;
    while (line.size() < target) {
      line += words[rng() % 14];
      line += ' ';
    }
    line += "\r\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    written += line.size();
  }
}

double SplitReference(const std::string& path, size_t* lines) {
  double t0 = NowUs();
  int fd = open(path.c_str(), O_RDONLY);
  std::string buf(64 * 1024, '\0');
  size_t count = 0, longest = 0, current = 0;
  ssize_t n;
  while ((n = read(fd, buf.data(), buf.size())) > 0) {
    const char* p = buf.data();
    const char* end = p + n;
    while (p < end) {
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
      if (cr == nullptr) {
        current += static_cast<size_t>(end - p);
        break;
      }
      current += static_cast<size_t>(cr - p);
      longest = std::max(longest, current);
      current = 0;
      ++count;
      p = cr + 1;
    }
  }
  close(fd);
  *lines = count + (longest > 1000000 ? 1 : 0);
  return NowUs() - t0;
}

double Load(const std::string& dir, const std::string& log, uint32_t* records) {
  std::filesystem::remove(dir + "/BBUPDTE.DBF");
  int err = 0;
  DbfTable::Create(dir + "/BBUPDTE.DBF", {{"BBSLOG", 'C', 254}}, &err);
  FileSystem files("", dir);
  FailureDispatch failures;
  RecordStore store(files, failures);
  store.Use("BBUPDTE.DBF", "NEW");
  double t0 = NowUs();
  store.AppendFromText(log);
  double took = NowUs() - t0;
  *records = store.RecCount();
  return took;
}

// Writes `bytes` blanks in 1 MiB blocks and syncs them: the least any load that makes a table
// of that size can cost.
double WriteFloor(const std::string& path, size_t bytes) {
  std::string buf(1 << 20, ' ');
  double t0 = NowUs();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (size_t done = 0; done < bytes; done += buf.size()) {
    if (write(fd, buf.data(), std::min(buf.size(), bytes - done)) < 0) break;
  }
  fdatasync(fd);
  close(fd);
  double took = NowUs() - t0;
  unlink(path.c_str());
  return took;
}

}  // namespace

int main() {
  ScratchDir disk;
  ScratchDir shm("/dev/shm");
  MakeLog(disk / "TM.USE", 100u << 20);
  size_t lines = 0;
  uint32_t records = 0;
  SplitReference(disk / "TM.USE", &lines);  // into the page cache
  std::vector<double> split, on_disk, in_memory, floor_disk, floor_memory;
  for (int round = 0; round < 3; ++round) {
    split.push_back(SplitReference(disk / "TM.USE", &lines));
    on_disk.push_back(Load(disk.path(), disk / "TM.USE", &records));
    in_memory.push_back(Load(shm.path(), disk / "TM.USE", &records));
    size_t table_bytes = size_t{records} * 255;
    floor_disk.push_back(WriteFloor(disk / "FLOOR.DAT", table_bytes));
    floor_memory.push_back(WriteFloor(shm / "FLOOR.DAT", table_bytes));
  }
  std::filesystem::remove(disk / "BBUPDTE.DBF");
  double s = Median(split), d = Median(on_disk), m = Median(in_memory);
  std::printf("read 100 MB in 64 KiB blocks + split at CR: %.0f ms (%zu lines)\n", s / 1000, lines);
  std::printf(
      "line loading, table on this disk:  %.0f ms (%u records, %.0f MB); ratio %.2f (target <= "
      "3)\n",
      d / 1000, records, records * 255.0 / (1 << 20), d / s);
  std::printf("line loading, table in /dev/shm:   %.0f ms; ratio %.2f\n", m / 1000, m / s);
  // The table is about 3.6 times the size of the log: every line becomes a 255-byte record.
  double fd = Median(floor_disk), fm = Median(floor_memory);
  std::printf(
      "just writing the table's bytes + fdatasync: %.0f ms on disk (load / that %.2f),"
      " %.0f ms in /dev/shm (%.2f)\n",
      fd / 1000, d / fd, fm / 1000, m / fm);
  return 0;
}
