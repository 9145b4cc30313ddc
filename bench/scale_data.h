// Data for the scale benchmark: transfer tables written directly as DBF bytes, and logs of the
// three communication programs, all generated from a seed so that every run measures the same
// bytes.
//
// Tables. Records in the order an archive grows: by date, 1 January 1990 to 31 December 1999
// spread evenly over the records (so the years 1990 to 1994 hold half of them), boards drawn
// from a few hundred names with a long tail (a handful of boards carry most of the calls, some
// names in a second letter case), 8.3 file names, about a third uploads, and one record in
// 2,000 with the blank date of a log line whose date did not convert.
//
// Logs. Exactly the number of lines asked for, each ended by CR LF, in the columns the readers
// take their words from: calls to boards (some busy first), each connected call followed by up
// to three transfers and its end line, about one line in five a transfer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "records/dbf_table.h"

namespace tallimar::bench {

// splitmix64: fast, and the same sequence on every machine.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n - 1.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 32) * n >> 32); }

 private:
  uint64_t state_;
};

// Board names, at most 30 characters, most popular first.
inline std::vector<std::string> BoardNames() {
  static constexpr const char* kPlaces[] = {
      "Harbor Lights",      "Cedar Hollow",     "Northern Star",
      "The Lighthouse",     "Midnight Express", "Dragon's Lair",
      "Silicon Valley",     "Pirate's Cove",    "Emerald City",
      "Black Cat",          "Blue Ridge",       "Copper Canyon",
      "Desert Rose",        "Eagle's Nest",     "Fog City",
      "Granite State",      "Hidden Valley",    "Iron Horse",
      "Jade Garden",        "Kingfisher",       "Lone Pine",
      "Maple Leaf",         "Night Owl",        "Old Mill",
      "Prairie Wind",       "Quicksilver",      "Red Rock",
      "Sandcastle",         "Thunder Bay",      "Upper Deck",
      "Velvet Underground", "Whispering Pines", "Xanadu",
      "Yellow Brick Road",  "Zephyr",           "Apple Core",
      "Byte Bucket",        "Circuit Breaker",  "Data Dungeon",
      "Electric Dreams",    "Floppy Farm",      "Gigabyte Grove",
      "Hacker's Haven",     "Info Highway",     "Joystick Junction",
      "Kilobaud Korner",    "Laser Light",      "Modem Madness",
      "Nibble Nook",        "Octal Outpost"};
  static constexpr const char* kKinds[] = {" BBS",     " RBBS",   " Opus",
                                           " PCBoard", " Online", " Wildcat!"};
  std::vector<std::string> names;
  for (const char* kind : kKinds) {
    for (const char* place : kPlaces) names.push_back(std::string(place) + kind);
  }
  // The same boards as other callers typed them: the key ignores case, the listing does not.
  for (int i = 0; i < 20; ++i) {
    std::string upper = names[static_cast<size_t>(i)];
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    names.push_back(upper);
  }
  for (std::string& n : names) n.resize(std::min<size_t>(n.size(), 30));
  return names;
}

// Draws board numbers with weights 1 / (rank + 1): the first boards carry most of the calls.
class BoardPicker {
 public:
  explicit BoardPicker(size_t boards) {
    std::vector<double> cumulative;
    double total = 0;
    for (size_t i = 0; i < boards; ++i) cumulative.push_back(total += 1.0 / double(i + 1));
    table_.resize(kSlots);
    size_t board = 0;
    for (size_t slot = 0; slot < kSlots; ++slot) {
      double at = (double(slot) + 0.5) / kSlots * total;
      while (cumulative[board] < at) ++board;
      table_[slot] = static_cast<uint32_t>(board);
    }
  }
  uint32_t Pick(Random& random) const { return table_[random.Below(kSlots)]; }

 private:
  static constexpr size_t kSlots = 1 << 16;
  std::vector<uint32_t> table_;
};

// 8.3 file names: a stem with a version number, and an extension.
inline std::vector<std::string> FileNames(Random& random, size_t count) {
  static constexpr const char* kStems[] = {"PKZ",   "LHA",  "ARJ",  "TDRAW",  "NEWS", "QUOTES",
                                           "COMMO", "VPIC", "DSZ",  "BBSLST", "GIF",  "TLX",
                                           "QM",    "TM",   "DOOM", "WOLF",   "SCAN", "CSHOW",
                                           "FIDO",  "NODE", "DOOR", "GAME",   "UTIL", "FONT"};
  static constexpr const char* kExtensions[] = {"ZIP", "EXE", "ARC", "LZH", "TXT",
                                                "GIF", "ARJ", "DOC", "COM", "PAK"};
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string name = kStems[random.Below(std::size(kStems))];
    while (name.size() < 8 && random.Below(4) != 0)
      name += static_cast<char>('0' + random.Below(10));
    name += '.';
    name += kExtensions[random.Below(std::size(kExtensions))];
    names.push_back(std::move(name));
  }
  return names;
}

class FileWriter {
 public:
  explicit FileWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) throw std::runtime_error("cannot create " + path);
    buffer_.reserve(kChunk + 512);
  }
  ~FileWriter() { Close(); }
  void Put(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kChunk) Drain();
  }
  void Close() {
    if (file_ == nullptr) return;
    Drain();
    std::fclose(file_);
    file_ = nullptr;
  }

 private:
  static constexpr size_t kChunk = 4u << 20;
  void Drain() {
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      throw std::runtime_error("write failed");
    }
    buffer_.clear();
  }
  std::FILE* file_;
  std::string buffer_;
};

// Writes a transfer table of `count` records with the fields of `fields` (those of the supplied
// template: BBS, FLE, UPDWN, DATE, TIME) to `path`.
inline void WriteTransferTable(const std::string& path, const std::vector<DbfField>& fields,
                               uint32_t count, uint64_t seed = 1) {
  DbfHeader header = MakeDbfHeader(fields);
  header.record_count = count;
  auto field = [&header](std::string_view name) {
    int i = FindDbfField(header.fields, name);
    if (i < 0) throw std::runtime_error("template without field " + std::string(name));
    return header.fields[static_cast<size_t>(i)];
  };
  const DbfField bbs = field("BBS"), fle = field("FLE"), updwn = field("UPDWN"),
                 date = field("DATE"), time = field("TIME");

  Random random(seed);
  const std::vector<std::string> boards = BoardNames();
  const BoardPicker picker(boards.size());
  const std::vector<std::string> files = FileNames(random, 4096);
  const int64_t first_day = Date::FromYmd(1990, 1, 1).DayNumber();
  const int64_t days = Date::FromYmd(1999, 12, 31).DayNumber() - first_day + 1;
  std::vector<std::string> dtos;
  for (int64_t d = 0; d < days; ++d) dtos.push_back(Date::FromDayNumber(first_day + d).Dtos());

  FileWriter out(path);
  out.Put(EncodeDbfHeader(header));
  std::string record(header.record_length, ' ');
  auto put = [&record](const DbfField& f, std::string_view text) {
    const size_t n = std::min<size_t>(text.size(), f.width);
    record.replace(f.offset, n, text.substr(0, n));
    record.replace(f.offset + n, f.width - n, f.width - n, ' ');
  };
  char clock[32];
  for (uint32_t i = 0; i < count; ++i) {
    put(bbs, boards[picker.Pick(random)]);
    put(fle, files[random.Below(static_cast<uint32_t>(files.size()))]);
    put(updwn, random.Below(3) == 0 ? "U" : "D");
    const int64_t day = static_cast<int64_t>(uint64_t{i} * uint64_t(days) / count);
    put(date, random.Below(2000) == 0 ? std::string_view("        ") : dtos[size_t(day)]);
    const uint32_t second = random.Below(86400);
    std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", second / 3600, second / 60 % 60,
                  second % 60);
    put(time, clock);
    out.Put(record);
  }
  out.Put("\x1A");
  out.Close();
}

enum class LogKind { kTelemate, kTelix, kQmodem };

inline const char* LogFileName(LogKind kind) {
  switch (kind) {
    case LogKind::kTelemate:
      return "TM.USE";
    case LogKind::kTelix:
      return "TELIX.USE";
    case LogKind::kQmodem:
      return "QMODEM.LOG";
  }
  return "";
}

// Writes a log of exactly `lines` lines (CR LF) of the program `kind` to `path`. Gives the
// number of transfer lines written: those the reader stores, unless the log ends between a
// transfer's lines.
inline uint64_t WriteLog(const std::string& path, LogKind kind, uint64_t lines, uint64_t seed = 2) {
  Random random(seed);
  const std::vector<std::string> boards = BoardNames();
  const BoardPicker picker(boards.size());
  const std::vector<std::string> files = FileNames(random, 4096);
  FileWriter out(path);
  uint64_t written = 0, transfers = 0;
  int64_t day = Date::FromYmd(1991, 9, 2).DayNumber();
  uint32_t second = 18 * 3600;
  char stamp[64];

  // The date and time columns each program starts its lines with.
  auto prefix = [&]() -> std::string {
    const Date d = Date::FromDayNumber(day);
    const int yy = d.year() % 100, mm = d.month(), dd = d.day();
    const uint32_t h = second / 3600 % 24, m = second / 60 % 60, s = second % 60;
    switch (kind) {
      case LogKind::kTelemate:
        // Telemate leaves out a month's leading zero on some days; the reader pads it back.
        if (mm < 10 && dd % 2 == 1) {
          std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u %d/%02d/%02d   ", h, m, s, mm, dd, yy);
        } else {
          std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u %02d/%02d/%02d  ", h, m, s, mm, dd,
                        yy);
        }
        break;
      case LogKind::kTelix:
        std::snprintf(stamp, sizeof stamp, "%02d-%02d-%02d  %02u:%02u:%02u  ", yy, mm, dd, h, m, s);
        break;
      case LogKind::kQmodem:
        std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u  %02d-%02d-%02d  ", h, m, s, mm, dd, yy);
        break;
    }
    return stamp;
  };
  auto line = [&](std::string_view text) {
    if (written == lines) return;
    out.Put(prefix());
    out.Put(text);
    out.Put("\r\n");
    ++written;
    second += 20 + random.Below(400);
    if (second >= 23 * 3600) {  // the next evening
      second = 18 * 3600 + random.Below(3600);
      ++day;
    }
  };
  auto padded = [](std::string text, size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
  };
  static constexpr const char* kSpeeds[] = {"2400", "9600", "14.4"};

  while (written < lines) {
    const std::string& board = boards[picker.Pick(random)];
    const uint32_t busy = random.Below(4);
    const uint32_t count = random.Below(4);
    const std::string speed = kSpeeds[random.Below(kind == LogKind::kQmodem ? 2 : 3)];
    std::string name[3];
    bool upload[3];
    for (uint32_t i = 0; i < count; ++i) {
      name[i] = files[random.Below(static_cast<uint32_t>(files.size()))];
      upload[i] = random.Below(3) == 0;
    }
    const std::string bytes = std::to_string(1000 + random.Below(400000));
    switch (kind) {
      case LogKind::kTelemate:
        for (uint32_t i = 0; i < busy; ++i) {
          line("Dial     " + board);
          line("Busy");
        }
        line("Dial     " + board);
        line("Connect to " + padded(board, 30) + "  " + speed + " baud");
        for (uint32_t i = 0; i < count; ++i) {
          if (written < lines) ++transfers;
          line((upload[i] ? "Send   " : "Receive   ") + padded(name[i], 12) + "  " + bytes +
               " bytes   236 cps  Zmodem");
        }
        line("Online   0:" + std::to_string(10 + random.Below(50)) + ":39");
        break;
      case LogKind::kTelix:
      case LogKind::kQmodem: {
        const bool telix = kind == LogKind::kTelix;
        for (uint32_t i = 0; i < busy; ++i) line((telix ? "Calling  " : "Dialing  ") + board);
        line((telix ? "Calling  " : "Dialing  ") + board);
        line(telix ? "Connected  " + speed + "  " + board : "Connected at " + speed + " " + board);
        // Downloads under one header, then uploads under another.
        for (bool up : {false, true}) {
          bool header = false;
          for (uint32_t i = 0; i < count; ++i) {
            if (upload[i] != up) continue;
            if (!header) line(up ? "Upload" : "Download");
            header = true;
            const std::string dir = telix ? (up ? "C:\\TELIX\\UP\\" : "C:\\TELIX\\DL\\")
                                          : (up ? "C:\\QMODEM\\UP\\" : "C:\\QMODEM\\DL\\");
            if (written < lines) ++transfers;
            line("++ File  " + dir + name[i]);
            line("++ Zmodem  " + bytes + " bytes  236 cps");
          }
        }
        line("Disconnected  00:" + std::to_string(10 + random.Below(50)) + ":28");
        break;
      }
    }
  }
  out.Close();
  return transfers;
}

}  // namespace tallimar::bench
