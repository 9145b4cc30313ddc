// The command line's batch commands against their references, on generated data (the scale
// benchmark's tables and logs, bench/scale_data.h):
//
//   export    `tallimar -q export` of the table, standard output a file, against a minimal
//             program that writes the same bytes from the same files with plain POSIX calls and
//             one SQLite statement over the index (one pread a record, the CSV made by appends
//             into a 64 KiB buffer, write(2)); the two outputs are compared byte for byte. Target
//             1.3 x at 1,000,000 records. The real binary's peak resident memory at every size,
//             target under 64 MB (10,000,000 records with --max 10000000). Beside it, for scale,
//             the same export with -o FILE (synced and renamed into place).
//   update    `tallimar update` of a log against the screen's Update of the same log in the
//             same state (both headless on the same code, in turn), target 1.1 x.
//
// Usage: batch_bench --data DIR --supplied DATA_DIR --program TALLIMAR [--max N] [--min N]
//        [--rounds N]   (sizes 1,000 to --max, default 1,000,000; from --min on; --min above
//        1,000,000 leaves the update figures out)
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "commands/setup.h"
#include "commands/update.h"
#include "records/dbf_table.h"
#include "scale_data.h"
#include "support/headless/headless_platform.h"
#include "vars/settings_file.h"

namespace tallimar {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "batch_bench: %s\n", why.c_str());
  std::exit(1);
}

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Quiesce(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    syncfs(fd);
    close(fd);
  }
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct Timed {
  double seconds = 0;
  double rss_mb = 0;
};

// Runs `args` (a program and its arguments) in `dir` with standard input /dev/null, standard
// output `out` (a file in `dir`, or /dev/null when empty) and TERM unset; its time and peak
// resident memory.
Timed RunProgram(const std::string& dir, const std::vector<std::string>& args,
                 const std::string& out) {
  Quiesce(dir);
  const double t0 = Now();
  const pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(o, 1);
    unsetenv("TERM");
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  Timed t;
  t.seconds = Now() - t0;
  t.rss_mb = double(usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("failed: " + args.at(1));
  return t;
}

// The minimal export: FLOOR.CSV from FLDWN.SID in key order through FLDWN.SIX, by hand. Code
// page 437 to UTF-8 by its own table (Python's cp437 codec for bytes 128-255 agrees with it).
double ExportFloor(const std::string& dir) {
  Quiesce(dir);
  const pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    static const char32_t kLow[32] = {
        0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
        0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
        0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    static const char32_t kHigh[128] = {
        0xC7,   0xFC,   0xE9,   0xE2,   0xE4,   0xE0,   0xE5,   0xE7,   0xEA,   0xEB,   0xE8,
        0xEF,   0xEE,   0xEC,   0xC4,   0xC5,   0xC9,   0xE6,   0xC6,   0xF4,   0xF6,   0xF2,
        0xFB,   0xF9,   0xFF,   0xD6,   0xDC,   0xA2,   0xA3,   0xA5,   0x20A7, 0x192,  0xE1,
        0xED,   0xF3,   0xFA,   0xF1,   0xD1,   0xAA,   0xBA,   0xBF,   0x2310, 0xAC,   0xBD,
        0xBC,   0xA1,   0xAB,   0xBB,   0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
        0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
        0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
        0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x3B1,  0xDF,   0x393,
        0x3C0,  0x3A3,  0x3C3,  0xB5,   0x3C4,  0x3A6,  0x398,  0x3A9,  0x3B4,  0x221E, 0x3C6,
        0x3B5,  0x2229, 0x2261, 0xB1,   0x2265, 0x2264, 0x2320, 0x2321, 0xF7,   0x2248, 0xB0,
        0x2219, 0xB7,   0x221A, 0x207F, 0xB2,   0x25A0, 0xA0};
    std::string glyph[256];
    for (int b = 0; b < 256; ++b) {
      const char32_t cp = b < 32 ? kLow[b] : b == 127 ? 0x2302 : b < 128 ? char32_t(b) : kHigh[b - 128];
      std::string& g = glyph[b];
      if (cp < 0x80) {
        g = char(cp);
      } else if (cp < 0x800) {
        g = {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
      } else {
        g = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
      }
    }
    std::string head(4096, '\0');
    const int table = open("FLDWN.SID", O_RDONLY | O_CLOEXEC);
    const int out = open("FLOOR.CSV", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (table < 0 || out < 0 || pread(table, head.data(), head.size(), 0) < 64) _exit(3);
    uint16_t header_length, length;
    std::memcpy(&header_length, head.data() + 8, 2);
    std::memcpy(&length, head.data() + 10, 2);
    // The field descriptors: name, offset, width.
    std::map<std::string, std::pair<size_t, size_t>> at;
    size_t offset = 1;
    for (size_t p = 32; p + 32 <= header_length && head[p] != 0x0D; p += 32) {
      const std::string name(head.data() + p, strnlen(head.data() + p, 11));
      const size_t width = static_cast<unsigned char>(head[p + 16]);
      at[name] = {offset, width};
      offset += width;
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* walk = nullptr;
    if (sqlite3_open("FLDWN.SIX", &db) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT recno FROM keys ORDER BY key, recno", -1, &walk, nullptr) !=
            SQLITE_OK) {
      _exit(4);
    }
    std::string buffer = "board,file,direction,date,time\r\n", record(length, ' '), text;
    buffer.reserve(80 * 1024);
    auto field = [&](const char* name) {
      const auto [o, w] = at.at(name);
      std::string_view v = std::string_view(record).substr(o, w);
      while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
      return v;
    };
    auto csv = [&](std::string_view raw) {
      text.clear();
      for (unsigned char c : raw) text += glyph[c];
      if (text.find_first_of(",\"\r\n") == std::string::npos) {
        buffer += text;
        return;
      }
      buffer += '"';
      for (char c : text) {
        if (c == '"') buffer += '"';
        buffer += c;
      }
      buffer += '"';
    };
    while (sqlite3_step(walk) == SQLITE_ROW) {
      const sqlite3_int64 recno = sqlite3_column_int64(walk, 0);
      if (pread(table, record.data(), length, off_t(header_length + uint64_t(recno - 1) * length)) !=
          ssize_t(length)) {
        _exit(5);
      }
      if (record[0] == '*') continue;
      csv(field("BBS"));
      buffer += ',';
      csv(field("FLE"));
      buffer += field("UPDWN") == "U" ? ",U," : ",D,";
      const auto [o, w] = at.at("DATE");
      const std::string_view d = std::string_view(record).substr(o, w);
      if (d[0] != ' ') {
        buffer.append(d.substr(0, 4)).append("-").append(d.substr(4, 2)).append("-");
        buffer.append(d.substr(6, 2));
      }
      buffer += ',';
      csv(field("TIME"));
      buffer += "\r\n";
      if (buffer.size() >= 64 * 1024) {
        if (write(out, buffer.data(), buffer.size()) != ssize_t(buffer.size())) _exit(6);
        buffer.clear();
      }
    }
    if (write(out, buffer.data(), buffer.size()) != ssize_t(buffer.size())) _exit(6);
    sqlite3_finalize(walk);
    sqlite3_close(db);
    _exit(close(out) == 0 ? 0 : 7);
  }
  const double t0 = Now();
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("the minimal export failed");
  return Now() - t0;
}

// A data directory: the supplied tables, settings for Telemate with the directory itself as
// the log directory, and (when `records` > 0) a generated transfer table with its index.
void MakeDir(const std::string& dir, const std::string& supplied, const std::string& program,
             uint32_t records) {
  fs::create_directories(dir);
  for (const char* name : {"FLDWN.DBF", "BBUPDTE.DBF"}) {
    fs::copy_file(fs::path(supplied) / name, fs::path(dir) / name,
                  fs::copy_options::overwrite_existing);
  }
  if (RunProgram(dir, {program, "-q", "setup", "--program=telemate", "--log-dir=.", "--mono"},
                 "")
          .seconds < 0) {
    Fail("setup");
  }
  if (records == 0) return;
  const std::string bytes = ReadBytes(fs::path(dir) / "FLDWN.DBF");
  std::string why;
  const std::optional<DbfHeader> header = ParseDbfHeader(bytes, &why);
  if (!header) Fail("FLDWN.DBF: " + why);
  bench::WriteTransferTable(dir + "/FLDWN.SID", header->fields, records);
  RunProgram(dir, {program, "-q", "reindex"}, "");
}

void Row(const std::string& figure, uint32_t n, double measured, double reference, double target) {
  const double ratio = reference > 0 ? measured / reference : 0;
  std::printf("| %-44s | %11u | %9.3f s | %9.3f s | %5.2f | %-6s | %-5s |\n", figure.c_str(), n,
              measured, reference, ratio, target > 0 ? ("<= " + std::to_string(target).substr(0, 3) + "x").c_str() : "-",
              target > 0 ? (ratio <= target ? "yes" : "NO") : "-");
}

void Memory(const std::string& figure, uint32_t n, double mb) {
  std::printf("| %-44s | %11u | %9.1f MB |           |       | < 64MB | %-5s |\n", figure.c_str(),
              n, mb, mb < 64 ? "yes" : "NO");
}

void ExportFigures(const std::string& base, const std::string& supplied, const std::string& program,
                   uint32_t n, int rounds) {
  const std::string dir = base + "/export" + std::to_string(n);
  MakeDir(dir, supplied, program, n);
  const bool refs = n <= 1000000;
  std::vector<double> own, floor, synced;
  double rss = 0;
  for (int r = 0; r < (refs ? rounds : 1); ++r) {
    const Timed t = RunProgram(dir, {program, "-q", "export"}, dir + "/EXPORT.CSV");
    own.push_back(t.seconds);
    rss = std::max(rss, t.rss_mb);
    if (!refs) break;
    floor.push_back(ExportFloor(dir));
    fs::remove(dir + "/SYNCED.CSV");
    synced.push_back(
        RunProgram(dir, {program, "-q", "export", "-o", "SYNCED.CSV"}, "").seconds);
  }
  if (refs) {
    const std::string mine = ReadBytes(dir + "/EXPORT.CSV");
    if (mine != ReadBytes(dir + "/FLOOR.CSV")) Fail("the minimal export's bytes differ");
    if (mine != ReadBytes(dir + "/SYNCED.CSV")) Fail("export -o differs from standard output");
    Row("export (CSV) vs the minimal program", n, Median(own), Median(floor),
        n == 1000000 ? 1.3 : 0);
    Row("  export -o FILE (synced, renamed) vs the same", n, Median(synced), Median(floor), 0);
  } else {
    Row("export (CSV)", n, Median(own), 0, 0);
  }
  Memory("memory of export", n, rss);
  fs::remove_all(dir);
}

// One Update of the log LOG in `dir` restored to the same state before each run: headless, by
// the screen's Update (`batch` false) or the command line's (true). Seconds.
double UpdateOnce(const std::string& dir, const std::string& saved, bool batch) {
  for (const char* name : {"FLDWN.SID", "FLDWN.SIX", "BBUPDTE.DBF", "TM.USE"}) {
    fs::remove(fs::path(dir) / name);
    fs::copy_file(fs::path(saved) / name, fs::path(dir) / name);
  }
  for (const char* name : {"UPDATE.JNL", "TM.OLD"}) fs::remove(fs::path(dir) / name);
  Quiesce(dir);
  int pipefd[2];
  if (pipe(pipefd) != 0) Fail("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    close(pipefd[0]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    HeadlessPlatform hp;
    hp.clock().set_real_elapsed(true);  // group commits by the machine's time, as the program
    double seconds = 0;
    if (batch) {
      CommandLine line;
      std::string error;
      if (!ParseCommandLine({"update"}, &line, &error)) _exit(2);
      BatchOptions options;
      options.quiet = true;
      const double t0 = Now();
      if (RunBatchCommand(hp.platform(), line, options) != 0) _exit(3);
      seconds = Now() - t0;
    } else {
      Session s(hp.platform());
      RestoreSettings(hp.platform().vars(), hp.platform().files(), kSetupFile);
      RestoreSettings(hp.platform().vars(), hp.platform().files(), kDrvFile);
      SetDrv(s);
      hp.Type("{Enter}");  // "Press any key to continue..."
      const double t0 = Now();
      UpdateCommand(s);
      seconds = Now() - t0;
    }
    if (fs::exists("TM.USE")) _exit(4);
    (void)!write(pipefd[1], &seconds, sizeof seconds);
    _exit(0);
  }
  close(pipefd[1]);
  double seconds = -1;
  (void)!read(pipefd[0], &seconds, sizeof seconds);
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || seconds < 0) Fail("an Update failed");
  return seconds;
}

void UpdateFigures(const std::string& base, const std::string& supplied, const std::string& program,
                   uint64_t lines, int rounds) {
  const std::string dir = base + "/update" + std::to_string(lines);
  const std::string saved = dir + ".saved";
  MakeDir(dir, supplied, program, 100000);
  bench::WriteLog(dir + "/TM.USE", bench::LogKind::kTelemate, lines);
  fs::create_directories(saved);
  for (const char* name : {"FLDWN.SID", "FLDWN.SIX", "BBUPDTE.DBF", "TM.USE"}) {
    fs::copy_file(fs::path(dir) / name, fs::path(saved) / name);
  }
  std::vector<double> screen, batch;
  for (int r = 0; r < rounds; ++r) {
    screen.push_back(UpdateOnce(dir, saved, false));
    batch.push_back(UpdateOnce(dir, saved, true));
  }
  Row("batch update vs the screen's Update, lines:", static_cast<uint32_t>(lines), Median(batch),
      Median(screen), 1.1);
  fs::remove_all(dir);
  fs::remove_all(saved);
}

}  // namespace
}  // namespace tallimar

int main(int argc, char** argv) {
  using namespace tallimar;
  std::string data, supplied, program;
  uint32_t max = 1000000, min = 0;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--data") data = v;
    if (a == "--supplied") supplied = v;
    if (a == "--program") program = fs::absolute(v).string();
    if (a == "--max") max = static_cast<uint32_t>(std::stoul(v));
    if (a == "--min") min = static_cast<uint32_t>(std::stoul(v));
    if (a == "--rounds") rounds = std::stoi(v);
  }
  if (data.empty() || supplied.empty() || program.empty()) {
    Fail("usage: batch_bench --data DIR --supplied DATA_DIR --program TALLIMAR [--max N]");
  }
  data = fs::absolute(data).string();
  supplied = fs::absolute(supplied).string();
  std::printf("| %-44s | %11s | %11s | %11s | %5s | %-6s | %-5s |\n", "figure", "size",
              "measured", "reference", "ratio", "target", "holds");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(),
              std::string(13, '-').c_str(), std::string(13, '-').c_str(),
              std::string(13, '-').c_str(), std::string(7, '-').c_str(),
              std::string(8, '-').c_str(), std::string(7, '-').c_str());
  std::fflush(stdout);
  for (uint32_t n : {1000u, 100000u, 1000000u, 10000000u}) {
    if (n > max) break;
    if (n < min) continue;
    ExportFigures(data, supplied, program, n, rounds);
    std::fflush(stdout);
  }
  for (uint64_t lines : {10000u, 100000u}) {
    if (min > 1000000) break;
    UpdateFigures(data, supplied, program, lines, rounds);
    std::fflush(stdout);
  }
  return 0;
}
