// export and summary: the transfer table in key order, as CSV, JSON Lines or an aligned table.
//
// Every text is converted from code page 437 to UTF-8, each byte as the glyph the screen shows
// for it, so a control byte a log carried into a field reaches no terminal as a control; the
// trailing blanks of the fixed-width fields are trimmed, dates are written YYYY-MM-DD (the
// blank date as an empty text, or null in JSON). A transfer's direction is "U" for an upload and
// "D" for anything else, as the listing files it.
#include <cstdio>

#include "base/ascii_case.h"
#include "base/cp437.h"
#include "commands/batch.h"
#include "commands/batch_output.h"
#include "platform/platform.h"
#include "store/transfer.h"
#include "store/transfer_store.h"

namespace tallimar {
namespace {

constexpr size_t kBoardWidth = 30;

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// YYYY-MM-DD from the eight digits YYYYMMDD of a date field; nothing for a blank date.
void AppendIsoDate(std::string& out, std::string_view dtos) {
  if (dtos.size() != 8 || dtos[0] == ' ') return;
  out.append(dtos.substr(0, 4));
  out += '-';
  out.append(dtos.substr(4, 2));
  out += '-';
  out.append(dtos.substr(6, 2));
}

std::string IsoDate(Date d) {
  std::string out;
  if (!d.blank()) AppendIsoDate(out, d.Dtos());
  return out;
}

// A CSV field by RFC 4180: quoted when it holds a comma, a quote, CR or LF, quotes doubled.
void AppendCsvField(std::string& out, std::string_view utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(utf8);
    return;
  }
  out += '"';
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A JSON string: quote and backslash escaped, and any control character (none survives the
// glyph conversion, but a caller's text may hold one) as \u00XX.
void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
    } else {
      out += c;
    }
  }
  out += '"';
}

// The walk over the table in key order that both commands share: the table opened as the
// screen's List opens it, positioned at the first transfer the filter can take (a seek on the
// board's key when a board is named), ended at the last.
class FilteredWalk {
 public:
  FilteredWalk(BatchRun& run, const TransferFilter& filter) : store_(run.session.platform.store()) {
    LoadSettingsOrFail(run);
    PrepareTables(run);
    UseOrFail(run, kTransferFile, "MAIN");
    AttachIndex(run.session.platform);
    bbs_ = store_.FieldLayout(kBbsField);
    fle_ = store_.FieldLayout(kFleField);
    updwn_ = store_.FieldLayout(kUpdwnField);
    date_ = store_.FieldLayout(kDateField);
    time_ = store_.FieldLayout(kTimeField);
    if (filter.from) from_ = filter.from->blank() ? std::string(8, ' ') : filter.from->Dtos();
    if (filter.to) to_ = filter.to->blank() ? std::string(8, ' ') : filter.to->Dtos();
    direction_ = filter.direction;
    if (!filter.board.empty()) {
      std::string board = Utf8ToCp437(filter.board);
      board = std::string(TrimEnd(board)).substr(0, kBoardWidth);
      board_key_ = AsciiUpper(board);
      board_key_.resize(kBoardWidth, ' ');
      store_.Seek(board_key_ + (from_.empty() || from_[0] == ' ' ? std::string() : from_), true);
    }
  }

  // The next transfer the filter takes, as its record image; false at the end.
  bool Next(std::string_view* record) {
    if (started_) store_.Skip(1);
    started_ = true;
    for (; !store_.Eof(); store_.Skip(1)) {
      const std::string_view image = store_.RecordImage();
      if (!board_key_.empty()) {
        const std::string_view bbs = image.substr(bbs_.offset, bbs_.width);
        for (size_t i = 0; i < kBoardWidth; ++i) {
          const char c = i < bbs.size() ? AsciiUpper(bbs[i]) : ' ';
          if (c != board_key_[i]) return false;  // past the board's keys
        }
      }
      const std::string_view date = image.substr(date_.offset, date_.width);
      // A blank date compares before every date, as blanks sort before digits.
      if (!from_.empty() && date < std::string_view(from_)) continue;
      if (!to_.empty() && date > std::string_view(to_)) {
        if (!board_key_.empty()) return false;  // the board's later keys are later still
        continue;
      }
      if (direction_ != 0 && Upload(image) != (direction_ == 'U')) continue;
      *record = image;
      return true;
    }
    return false;
  }

  std::string_view Board(std::string_view image) const { return Field(image, bbs_); }
  std::string_view File(std::string_view image) const { return Field(image, fle_); }
  std::string_view Time(std::string_view image) const { return Field(image, time_); }
  std::string_view Dtos(std::string_view image) const {
    return image.substr(date_.offset, date_.width);
  }
  bool Upload(std::string_view image) const {
    return image.substr(updwn_.offset, updwn_.width) == "U";
  }

 private:
  static std::string_view Field(std::string_view image, const DbfField& f) {
    return TrimEnd(image.substr(f.offset, f.width));
  }

  RecordStore& store_;
  DbfField bbs_, fle_, updwn_, date_, time_;
  std::string board_key_;  // the board in capitals, 30 characters; empty: every board
  std::string from_, to_;  // DTOS bounds; empty: none
  char direction_ = 0;
  bool started_ = false;
};

}  // namespace

int BatchExport(BatchRun& run, ExportFormat format, const TransferFilter& filter,
                const OutputTarget& output) {
  ProcScope scope(run.session.platform.failures(), "EXPORT");
  FilteredWalk walk(run, filter);
  BatchOutput out(run, output);
  std::string& buf = out.buffer();
  std::string text;
  text.reserve(64);
  // A field of the record, code page 437 turned into UTF-8, as a CSV field or a JSON string.
  auto csv = [&](std::string_view field) {
    text.clear();
    AppendCp437AsUtf8(text, field);
    AppendCsvField(buf, text);
  };
  auto json = [&](std::string_view field) {
    text.clear();
    AppendCp437AsUtf8(text, field);
    AppendJsonString(buf, text);
  };
  if (format == ExportFormat::kCsv) buf += "board,file,direction,date,time\r\n";
  std::string_view record;
  while (walk.Next(&record)) {
    const char* direction = walk.Upload(record) ? "U" : "D";
    if (format == ExportFormat::kCsv) {
      csv(walk.Board(record));
      buf += ',';
      csv(walk.File(record));
      buf += ',';
      buf += direction;
      buf += ',';
      AppendIsoDate(buf, walk.Dtos(record));
      buf += ',';
      csv(walk.Time(record));
      buf += "\r\n";
    } else {
      buf += "{\"board\":";
      json(walk.Board(record));
      buf += ",\"file\":";
      json(walk.File(record));
      buf += ",\"direction\":\"";
      buf += direction;
      buf += "\",\"date\":";
      const std::string_view dtos = walk.Dtos(record);
      if (dtos.empty() || dtos[0] == ' ') {
        buf += "null";
      } else {
        buf += '"';
        AppendIsoDate(buf, dtos);
        buf += '"';
      }
      buf += ",\"time\":";
      json(walk.Time(record));
      buf += "}\n";
    }
    out.Drain();
  }
  out.Commit();
  run.session.platform.store().CloseAll();
  return kExitDone;
}

namespace {

struct BoardTotals {
  std::string board;  // UTF-8, as first stored; empty for the total row
  uint64_t uploads = 0, downloads = 0;
  Date first, last;  // blank when no transfer had a date
  bool dated = false;

  void Add(bool upload, Date d) {
    (upload ? uploads : downloads)++;
    if (d.blank()) return;
    if (!dated || d < first) first = d;
    if (!dated || d > last) last = d;
    dated = true;
  }
  void Add(const BoardTotals& other) {
    uploads += other.uploads;
    downloads += other.downloads;
    if (other.dated) {
      if (!dated || other.first < first) first = other.first;
      if (!dated || other.last > last) last = other.last;
      dated = true;
    }
  }
};

void WriteSummaryRow(std::string& buf, SummaryFormat format, const BoardTotals& row, bool total) {
  const std::string first = IsoDate(row.first), last = IsoDate(row.last);
  const uint64_t all = row.uploads + row.downloads;
  if (format == SummaryFormat::kCsv) {
    AppendCsvField(buf, row.board);
    buf += "," + std::to_string(row.uploads) + "," + std::to_string(row.downloads) + "," +
           std::to_string(all) + "," + first + "," + last + "\r\n";
  } else if (format == SummaryFormat::kJsonLines) {
    buf += "{\"board\":";
    if (total) {
      buf += "null";
    } else {
      AppendJsonString(buf, row.board);
    }
    buf += ",\"uploads\":" + std::to_string(row.uploads) +
           ",\"downloads\":" + std::to_string(row.downloads) + ",\"total\":" + std::to_string(all);
    buf += ",\"first\":" + (first.empty() ? std::string("null") : "\"" + first + "\"");
    buf += ",\"last\":" + (last.empty() ? std::string("null") : "\"" + last + "\"") + "}\n";
  } else {
    // Aligned: the board in 30 columns (each byte one glyph), the counts right-aligned.
    std::string board = total ? std::string("Total") : row.board;
    size_t columns = 0;
    for (unsigned char c : board) columns += (c & 0xC0) != 0x80;
    if (columns < kBoardWidth) board.append(kBoardWidth - columns, ' ');
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, " %9llu %9llu %9llu  %-10s  %s",
                  static_cast<unsigned long long>(row.uploads),
                  static_cast<unsigned long long>(row.downloads),
                  static_cast<unsigned long long>(all), first.c_str(), last.c_str());
    std::string line = board + numbers;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    buf += line + "\n";
  }
}

}  // namespace

int BatchSummary(BatchRun& run, SummaryFormat format, const TransferFilter& filter,
                 const OutputTarget& output) {
  ProcScope scope(run.session.platform.failures(), "SUMMARY");
  FilteredWalk walk(run, filter);
  BatchOutput out(run, output);
  std::string& buf = out.buffer();
  if (format == SummaryFormat::kCsv) buf += "board,uploads,downloads,total,first,last\r\n";
  if (format == SummaryFormat::kText) {
    char heading[128];
    std::snprintf(heading, sizeof heading, "%-30s %9s %9s %9s  %-10s  %s", "Board", "Uploads",
                  "Downloads", "Total", "First", "Last");
    buf += std::string(heading) + "\n";
  }
  BoardTotals total, board;
  std::string key;  // the board being counted, in capitals as the index groups it
  std::string_view record;
  bool any = false;
  while (walk.Next(&record)) {
    const std::string_view bbs = walk.Board(record);
    std::string upper = AsciiUpper(bbs);
    if (!any || upper != key) {
      if (any) {
        WriteSummaryRow(buf, format, board, false);
        total.Add(board);
      }
      board = BoardTotals{};
      AppendCp437AsUtf8(board.board, bbs);
      key = std::move(upper);
      any = true;
    }
    board.Add(walk.Upload(record), Date::FromDtos(walk.Dtos(record)));
    out.Drain();
  }
  if (any) {
    WriteSummaryRow(buf, format, board, false);
    total.Add(board);
  }
  WriteSummaryRow(buf, format, total, true);
  out.Commit();
  run.session.platform.store().CloseAll();
  return kExitDone;
}

}  // namespace tallimar
