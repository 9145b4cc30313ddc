// Helpers for the record store benchmarks: clocks, medians, scratch directories and generated
// transfer tables.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/date.h"
#include "records/dbf_table.h"

namespace tallimar::bench {

inline double NowUs() {
  using namespace std::chrono;
  return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A scratch directory on the disk the program's files live on (the current directory's disk
// unless TALLIMAR_BENCH_DIR names another), removed at the end.
class ScratchDir {
 public:
  explicit ScratchDir(const char* base = nullptr) {
    std::string root = base != nullptr ? base
                       : getenv("TALLIMAR_BENCH_DIR") != nullptr
                           ? getenv("TALLIMAR_BENCH_DIR")
                           : std::filesystem::current_path().string();
    std::string pattern = root + "/store-bench-XXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::vector<DbfField> TransferFields() {
  return {
      {"BBS", 'C', 30}, {"FLE", 'C', 12}, {"UPDWN", 'C', 1}, {"DATE", 'D', 8}, {"TIME", 'C', 8}};
}

// Board names as logs give them: a few hundred boards, mixed case.
inline std::vector<std::string> BoardNames() {
  std::vector<std::string> names;
  const char* words[] = {"Alpha",  "BBS",   "Castle", "Data",  "Exchange", "Files", "Galaxy",
                         "Harbor", "Intl",  "Jolly",  "Keep",  "Line",     "Modem", "Node",
                         "Online", "Point", "Quest",  "Relay", "Star",     "Tower"};
  for (int i = 0; i < 400; ++i) {
    std::string n = words[i % 20];
    n += ' ';
    n += words[(i / 20) % 20];
    if (i % 3 == 0) {
      for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    names.push_back(n);
  }
  return names;
}

// A transfer record image: board, file, direction, date, time.
inline std::string TransferImage(std::mt19937& rng, const std::vector<std::string>& boards) {
  std::string image(60, ' ');
  const std::string& b = boards[rng() % boards.size()];
  image.replace(1, b.size(), b);
  std::string file = "F";
  file += std::to_string(rng() % 100000);
  file += ".ZIP";
  image.replace(31, file.size(), file);
  image[43] = rng() % 2 ? 'U' : 'D';
  Date d = Date::FromDayNumber(Date::FromYmd(1990, 1, 1).DayNumber() + rng() % 2500);
  image.replace(44, 8, d.Dtos());
  image.replace(52, 8, "12:34:56");
  return image;
}

// Writes a transfer table of `n` random records to `path`.
inline void MakeTransferTable(const std::string& path, uint32_t n, unsigned seed = 1) {
  int err = 0;
  DbfTable::Create(path, TransferFields(), &err);
  std::unique_ptr<DbfTable> t = DbfTable::Open(path, &err);
  std::mt19937 rng(seed);
  std::vector<std::string> boards = BoardNames();
  for (uint32_t i = 0; i < n; ++i) t->Append(TransferImage(rng, boards));
  t->Sync();
}

// The peak resident memory of this process image (VmHWM: unlike the rusage figure, it does
// not carry over the memory of the process that forked this one before it exec'd).
inline long MaxRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace tallimar::bench
