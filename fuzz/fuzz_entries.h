// The fuzz targets' entries, one per reader of outside bytes. The libFuzzer targets
// (fuzz/*_fuzz.cc) call them with generated inputs; the replay test calls them with the inputs
// kept in fuzz/corpus/<target>/. Each works in the current directory (the data directory: every
// file it writes has a bare name there and is removed again) and returns what went wrong, or an
// empty text when the input was handled as it must be. A crash, a hang or a sanitizer report is
// a fault too, caught by whoever runs the entry.
//
//   LogImportInput   byte 0 picks the staging width, the rest is a log: the line rules in
//                    memory and in blocks, the line loader into a staging table, and the three
//                    readers over both, which must agree.
//   DbfTableInput    a table file: the header reader alone (what it accepts it writes and reads
//                    back alike), then the file opened as a table, every record and field read
//                    in both directions, the file unchanged by that; then a record appended,
//                    which leaves every record before it as it was.
//   KeyIndexInput    an index file for a small transfer table: attached, walked both ways and
//                    sought; it is accepted and keeps key order, or it is refused as corrupted
//                    (or not openable), and the table is untouched by a refused index.
//   SettingsInput    a settings file: refused whole, or accepted and written back to bytes that
//                    read as the same variables.
//   KeyBytesInput    byte 0 picks the decoder's options and whether it knows a few terminfo
//                    sequences, the rest is what a terminal sends: every key taken is a key code
//                    of the key table, the decoder always gets on, a key it gives while more
//                    bytes may follow is the one it gives when none follow, and the bytes give
//                    the same keys arriving one at a time as arriving at once.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/log_reader.h"
#include "import/reader_vars.h"
#include "import/staging_cursor.h"
#include "base/failure.h"
#include "disk/files.h"
#include "records/dbf_table.h"
#include "records/key_index.h"
#include "records/line_loader.h"
#include "records/record_store.h"
#include "vars/settings_file.h"
#include "terminal/key_decoder.h"

namespace tallimar::fuzz {

namespace detail {

inline std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Failure handlers that remember what reached them: open failures are not retried, every other
// failure ends the "program" with ProgramQuit as the real handlers do.
class Handlers : public FailureHandlers {
 public:
  bool Open(const Failure& f) override {
    seen.push_back(f);
    return false;
  }
  bool Print(const Failure& f) override {
    seen.push_back(f);
    return false;
  }
  void Fatal(const Failure& f) override {
    seen.push_back(f);
    throw ProgramQuit(1);
  }
  std::string Describe() const {
    std::string text;
    for (const Failure& f : seen) {
      text += "[" + f.proc + " " + f.info + " " + f.model;
      for (const std::string& a : f.args) text += " " + a;
      text += "]";
    }
    return text;
  }
  std::vector<Failure> seen;
};

// The services the record store needs, wired to Handlers.
struct Store {
  Store() { failures.SetHandlers(&handlers); }
  ~Store() { failures.SetHandlers(nullptr); }
  Handlers handlers;
  FailureDispatch failures;
  FileSystem files{""};
};

// One call of the store step, as the variables stood.
struct Transfer {
  std::string MBBS, MFLE, MUPDWN, TDATE, MTIME, UPD, echo;
  bool operator==(const Transfer&) const = default;
};

class StoreCursor : public StagingCursor {
 public:
  explicit StoreCursor(RecordStore& store) : store_(store) {}
  bool Eof() const override { return store_.Eof(); }
  std::string_view Line() const override {
    line_ = store_.FieldText("BBSLOG");
    return line_;
  }
  void Skip() override { store_.Skip(1); }

 private:
  RecordStore& store_;
  mutable std::string line_;
};

inline std::vector<Transfer> ReadTransfers(LogProgram program, StagingCursor& cursor) {
  std::vector<Transfer> out;
  ReaderVars vars;
  ReadLog(program, cursor, vars, [&out](const ReaderVars& v) {
    out.push_back({v.MBBS, v.MFLE, v.MUPDWN, v.TDATE.Dtos(), v.MTIME, v.UPD, EchoLine(v)});
  });
  return out;
}

// The table the index inputs belong to: eight transfers, two of them deleted, with boards that
// differ only in case and a blank date.
inline std::string KeyIndexTable() {
  const std::string temp = "FUZZKEYS.DBF";
  int err = 0;
  DbfTable::Create(
      temp,
      {{"BBS", 'C', 30}, {"FLE", 'C', 12}, {"UPDWN", 'C', 1}, {"DATE", 'D', 8}, {"TIME", 'C', 8}},
      &err);
  {
    std::unique_ptr<DbfTable> t = DbfTable::Open(temp, &err);
    const char* boards[] = {"ABC BBS", "abc bbs", "ABC", "Night Owl",
                            "ABCD",    "ABC BBS", "",    "Night Owl"};
    for (int i = 0; i < 8; ++i) {
      std::string r = std::string(i % 3 == 2 ? "*" : " ") + boards[i];
      r.resize(31, ' ');
      r += "FILE" + std::to_string(i) + ".ZIP";
      r.resize(43, ' ');
      r += i % 2 ? "U" : "D";
      r += i == 6 ? "        " : "199" + std::to_string(i % 3) + "030" + std::to_string(i + 1);
      r += "12:00:0" + std::to_string(i);
      t->Append(r);
    }
  }
  const std::string bytes = ReadBytes(temp);
  unlink(temp.c_str());
  return bytes;
}

// Whether the program could name the field: its name is no alias reference ("A->B") and no
// field before it has the same name (names compare without regard to case).
inline bool Addressable(const std::vector<DbfField>& fields, const DbfField& f) {
  return f.name.find("->") == std::string::npos &&
         &fields[static_cast<size_t>(FindDbfField(fields, f.name))] == &f;
}

}  // namespace detail

inline std::string LogImportInput(std::string_view data) {
  using namespace detail;
  if (data.empty()) return {};
  const auto b0 = static_cast<unsigned char>(data[0]);
  const size_t widths[] = {254, 80, 68, 1 + (b0 >> 2) % 67u};
  const size_t width = widths[b0 % 4];
  const std::string_view log = data.substr(1);

  const std::vector<std::string> lines = SplitLines(log, width);
  for (const std::string& line : lines) {
    if (line.size() > width) return "a line longer than the field";
    for (char c : line) {
      if (c == 0 || c == 10 || c == 13 || c == 26) return "a line holds a byte the rules drop";
    }
  }
  // The same lines whatever the blocks the text arrives in.
  std::vector<std::string> blocked;
  LineSplitter splitter(width);
  auto emit = [&blocked](std::string_view line) { blocked.emplace_back(line); };
  bool going = true;
  for (size_t at = 0, n = 1; at < log.size() && going; at += n, n = 1 + (n * 7 + at) % 61) {
    going = splitter.Feed(log.substr(at, n), emit);
  }
  if (going) splitter.Finish(emit);
  if (blocked != lines) return "the lines depend on the blocks the text came in";

  const std::string table = "FUZZSTG.DBF", file = "FUZZ.LOG";
  WriteBytes(file, log);
  int err = 0;
  if (!DbfTable::Create(table, {{"BBSLOG", 'C', static_cast<uint16_t>(width)}}, &err)) {
    return "cannot create the staging table";
  }
  std::string problem;
  {
    Store s;
    RecordStore store(s.files, s.failures);
    try {
      store.Use(table, "NEW");
      std::string error;
      if (!store.AppendFromText(file, &error)) problem = "the loader refused the log: " + error;
      if (problem.empty() && store.RecCount() != lines.size()) {
        problem = "the loader stored " + std::to_string(store.RecCount()) + " records for " +
                  std::to_string(lines.size()) + " lines";
      }
      uint32_t recno = 0;
      for (store.GoTop(); problem.empty() && !store.Eof(); store.Skip()) {
        std::string expected = lines[recno++];
        expected.resize(width, ' ');
        if (store.FieldText("BBSLOG") != expected) problem = "a record differs from its line";
      }
      for (LogProgram program : {LogProgram::kTelemate, LogProgram::kTelix, LogProgram::kQmodem}) {
        if (!problem.empty()) break;
        LinesCursor in_memory(lines, width);
        const std::vector<Transfer> expected = ReadTransfers(program, in_memory);
        store.GoTop();
        StoreCursor staged(store);
        if (ReadTransfers(program, staged) != expected) {
          problem = "a reader finds other transfers in the table than in the lines";
        }
        for (const Transfer& t : expected) {
          if (t.MUPDWN != "U" && t.MUPDWN != "D") problem = "a transfer neither up nor down";
          if (t.MTIME.size() > 8) problem = "a time text longer than 8";
        }
      }
    } catch (const ProgramQuit&) {
      problem = "a failure: " + s.handlers.Describe();
    }
  }
  unlink(table.c_str());
  unlink(file.c_str());
  return problem;
}

inline std::string DbfTableInput(std::string_view data) {
  using namespace detail;
  if (const std::optional<DbfHeader> h = ParseDbfHeader(data)) {
    uint32_t offset = 1;
    for (const DbfField& f : h->fields) {
      if (f.offset != offset || f.width == 0) return "a field out of place";
      if (f.name.empty() || f.name.size() > 11)
        return "a field name of " + std::to_string(f.name.size()) + " bytes";
      offset += f.width;
    }
    if (h->fields.empty() || offset != h->record_length) return "fields and record length differ";
    const std::optional<DbfHeader> back = ParseDbfHeader(EncodeDbfHeader(*h));
    if (!back) return "a header read is not read back once written";
    if (back->fields.size() != h->fields.size() || back->record_count != h->record_count ||
        back->record_length != h->record_length || back->version != h->version) {
      return "a header written reads back otherwise";
    }
    for (size_t i = 0; i < h->fields.size(); ++i) {
      const DbfField &a = h->fields[i], &b = back->fields[i];
      if (a.name != b.name || a.type != b.type || a.width != b.width || a.decimals != b.decimals ||
          a.offset != b.offset) {
        return "field " + std::to_string(i + 1) + " reads back otherwise";
      }
    }
  }

  const std::string name = "FUZZ.DBF";
  WriteBytes(name, data);
  std::string problem;
  {
    Store s;
    RecordStore store(s.files, s.failures);
    try {
      if (!store.Use(name)) {
        if (ReadBytes(name) != data) problem = "a table that was refused was changed";
      } else {
        const uint32_t count = store.RecCount();
        uint32_t visible = 0;
        for (store.GoTop(); !store.Eof() && visible <= count; store.Skip()) {
          ++visible;
          for (const DbfField& f : store.Fields()) {
            if (!Addressable(store.Fields(), f)) continue;
            if (store.FieldText(f.name).size() != f.width) problem = "a field text of wrong width";
            if (f.type == 'D') store.FieldDate(f.name);
            if (f.type == 'N' || f.type == 'F') store.FieldNumber(f.name);
            if (f.type == 'L') store.FieldLogical(f.name);
          }
          store.Deleted();
        }
        uint32_t back = 0;
        for (store.GoBottom(); !store.Bof() && back <= count; store.Skip(-1)) ++back;
        if (visible > count || back != visible) problem = "the two directions disagree";
        store.Goto(count / 2 + 1);
        store.CloseAll();
        if (problem.empty() && ReadBytes(name) != data) problem = "a table only read was changed";
        // A record appended leaves the records before it exactly as they were.
        store.Use(name);
        std::optional<DbfField> text;
        for (const DbfField& f : store.Fields()) {
          if (f.type == 'C' && !text && Addressable(store.Fields(), f)) text = f;
        }
        const std::optional<DbfHeader> h = ParseDbfHeader(data);
        if (problem.empty() && text && h) {
          const std::string mark = std::string("FUZZ").substr(0, text->width);
          store.Append();
          store.Replace(text->name, "FUZZ");
          store.Commit();
          store.CloseAll();
          int err = 0;
          std::unique_ptr<DbfTable> t = DbfTable::Open(name, &err);
          std::string last;
          const std::string after = ReadBytes(name);
          const size_t kept = h->header_length + size_t{count} * h->record_length;
          if (!t || t->record_count() != count + 1) {
            problem = "the appended record is not counted";
          } else if (!t->Read(count + 1, &last) || last.substr(text->offset, mark.size()) != mark) {
            problem = "the appended record does not read back";
          } else if (after.size() < kept || after.substr(8, 8) != data.substr(8, 8) ||
                     after.substr(28, kept - 28) != data.substr(28, kept - 28) ||
                     after[0] != data[0]) {
            // (Bytes 1-7 are the date and the count, 16-27 the group mark of the commit.)
            problem = "appending changed what was there before";
          } else if (const std::optional<DbfHeader> a = ParseDbfHeader(after);
                     !a || !a->group || a->group->from != count || a->group->to != count + 1 ||
                     a->group->state != DbfGroupMark::State::kSynced) {
            problem = "the commit's group mark does not name the appended record";
          }
        }
      }
    } catch (const ProgramQuit&) {
      problem = "a failure: " + s.handlers.Describe();
    }
  }
  unlink(name.c_str());
  unlink((name + ".tmp").c_str());
  return problem;
}

inline std::string KeyIndexInput(std::string_view data) {
  using namespace detail;
  static const std::string table_bytes = detail::KeyIndexTable();
  const std::string table = "FLDWN.SID", index = "FLDWN.SIX";
  WriteBytes(table, table_bytes);
  RemoveIndexFile(index);
  WriteBytes(index, data);
  std::string problem;
  bool refused = false;
  bool appending = false;  // from here on the table is changed on purpose
  {
    Store s;
    RecordStore store(s.files, s.failures);
    try {
      store.Use(table);
      store.SetIndex(index);
      if (!store.HasIndex()) {
        refused = true;  // the open failure was reported and not retried
      } else {
        std::vector<std::pair<std::string, uint32_t>> seen;
        for (store.GoTop(); !store.Eof() && seen.size() <= 8; store.Skip()) {
          if (store.Deleted()) problem = "a deleted record visited";
          seen.emplace_back(store.IndexKey(), store.RecNo());
        }
        for (size_t i = 1; i < seen.size(); ++i) {
          if (!(seen[i - 1] < seen[i])) problem = "the index walks out of key order";
        }
        size_t back = 0;
        for (store.GoBottom(); !store.Bof() && back <= 8; store.Skip(-1)) {
          if (back >= seen.size() || seen[seen.size() - 1 - back].second != store.RecNo()) {
            problem = "the walk back is not the walk forward reversed";
          }
          ++back;
        }
        for (const char* key : {"ABC", "ABC BBS", "NIGHT", "ZZZ", ""}) {
          store.Seek(key, false);
          store.Seek(key, true);
        }
        appending = true;
        store.Append();
        store.Replace("BBS", "New Board");
        store.Replace("DATE", Date::FromYmd(1992, 3, 5));
        store.Commit();
      }
    } catch (const ProgramQuit&) {
      refused = true;
      for (const Failure& f : s.handlers.seen) {
        if (f.cls == FailureClass::kDb && f.info != "index file corrupted" &&
            f.info != "write error") {
          problem = "an index refused with " + f.info;
        }
      }
    }
    for (const Failure& f : s.handlers.seen) {
      if (f.cls == FailureClass::kOpen && f.model != "SET INDEX") problem = "the table refused";
    }
  }
  if (refused && !appending && problem.empty() && ReadBytes(table) != table_bytes) {
    problem = "a refused index changed the table";
  }
  unlink(table.c_str());
  RemoveIndexFile(index);
  return problem;
}

// Key codes of the key table: characters 1-255 (0 is no key), F1-F10 with their modifiers as
// -1 to -39, and 256 + a scan code.
inline bool IsKeyCode(int code) {
  return (code >= -39 && code <= 255 && code != 0) || (code >= 256 && code < 512);
}

// The keys of `bytes` as the terminal reader takes them: decoded while more may follow when
// `at_once`, or fed one byte at a time, and decided as they stand at the end.
inline std::string KeysOf(const KeyDecoder& decoder, std::string_view bytes, bool at_once,
                          std::vector<int>& keys) {
  std::string pending;
  size_t fed = 0;
  for (;;) {
    if (at_once) {
      pending.append(bytes.substr(fed));
      fed = bytes.size();
    } else if (fed < bytes.size()) {
      pending.push_back(bytes[fed++]);
    }
    const bool more = fed < bytes.size();
    while (!pending.empty()) {
      DecodedKey key = decoder.Decode(pending, true);
      if (key.length > 0) {
        if (key != decoder.Decode(pending, false)) return "a key depends on bytes after it";
      } else if (!more) {
        key = decoder.Decode(pending, false);
        if (key.length == 0) return "no progress once nothing follows";
      } else {
        break;
      }
      if (key.length > pending.size()) return "took more bytes than there are";
      if (key.code && !IsKeyCode(*key.code)) return "a code outside the key table";
      if (key.code) keys.push_back(*key.code);
      pending.erase(0, key.length);
    }
    if (!more && pending.empty()) return {};
  }
}

inline std::string KeyBytesInput(std::string_view data) {
  if (data.empty()) return {};
  const unsigned char pick = static_cast<unsigned char>(data[0]);
  KeyDecoder decoder(KeyDecoderOptions{.shift_f_as_f11_to_f20 = (pick & 1) != 0});
  if ((pick & 2) != 0) {
    decoder.AddSequence("\x1bp", -1);
    decoder.AddSequence("\x1b[99~", -2);
    decoder.AddSequence("\x1b[1;9z", 256 + 0x85);
    decoder.AddSequence("\x1bOA", 5);
  }
  const std::string_view bytes = data.substr(1);
  std::vector<int> at_once, one_by_one;
  std::string problem = KeysOf(decoder, bytes, true, at_once);
  if (problem.empty()) problem = KeysOf(decoder, bytes, false, one_by_one);
  if (problem.empty() && at_once != one_by_one) problem = "one byte at a time gives other keys";
  return problem;
}

inline std::string SettingsInput(std::string_view bytes) {
  // Equal as the file keeps them: compares the written form, so a NaN equals itself.
  auto same = [](const std::vector<SavedVariable>& a, const std::vector<SavedVariable>& b) {
    return FormatSettingsFile(a) == FormatSettingsFile(b);
  };
  const ParsedSettings parsed = ParseSettingsFile(bytes);
  if (!parsed.ok) {
    if (!parsed.vars.empty() || parsed.error.empty())
      return "refused without a reason, or not whole";
    return {};
  }
  const std::string written = FormatSettingsFile(parsed.vars);
  const ParsedSettings again = ParseSettingsFile(written);
  if (!again.ok || !same(again.vars, parsed.vars)) return "what was accepted reads back otherwise";
  if (FormatSettingsFile(again.vars) != written) return "written twice, it differs";
  return {};
}

}  // namespace tallimar::fuzz
