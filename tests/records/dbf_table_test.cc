#include "records/dbf_table.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <random>

#include "disk/crash_point.h"
#include "disk/files.h"
#include "records/record_store.h"
#include "records/store_fixture.h"
#include "support/failures.h"
#include "support/temp_dir.h"

namespace tallimar {
namespace {

using fixture::TransferFields;
using testing::ReadFile;
using testing::RecordingHandlers;
using testing::TempDir;
using testing::WriteFile;

TEST(DbfHeader, EncodesTheClassicLayoutAndReadsItBack) {
  DbfHeader h = MakeDbfHeader(TransferFields());
  h.year = 1992;
  h.month = 3;
  h.day = 5;
  h.record_count = 7;
  std::string bytes = EncodeDbfHeader(h);
  ASSERT_EQ(bytes.size(), 32u + 5 * 32 + 1);
  EXPECT_EQ(bytes[0], '\x03');
  EXPECT_EQ(bytes.substr(1, 3), std::string("\x5C\x03\x05", 3));
  EXPECT_EQ(bytes.substr(4, 4), std::string("\x07\x00\x00\x00", 4));
  EXPECT_EQ(bytes.substr(8, 2), std::string("\xC1\x00", 2));   // 193
  EXPECT_EQ(bytes.substr(10, 2), std::string("\x3C\x00", 2));  // 60
  EXPECT_EQ(bytes[29], '\x01');                                // code page 437
  EXPECT_EQ(bytes.substr(32, 11), std::string("BBS\0\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(bytes[32 + 11], 'C');
  EXPECT_EQ(bytes[32 + 16], '\x1E');
  EXPECT_EQ(bytes[32 + 3 * 32 + 11], 'D');
  EXPECT_EQ(bytes.back(), '\x0D');

  std::string error;
  std::optional<DbfHeader> back = ParseDbfHeader(bytes, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->record_count, 7u);
  EXPECT_EQ(back->record_length, 60);
  EXPECT_EQ(back->year, 1992);
  ASSERT_EQ(back->fields.size(), 5u);
  const uint32_t offsets[] = {1, 31, 43, 44, 52};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(back->fields[i].name, TransferFields()[i].name);
    EXPECT_EQ(back->fields[i].type, TransferFields()[i].type);
    EXPECT_EQ(back->fields[i].width, TransferFields()[i].width);
    EXPECT_EQ(back->fields[i].offset, offsets[i]);
  }
}

TEST(DbfHeader, RejectsDamagedHeaders) {
  const std::string good = EncodeDbfHeader(MakeDbfHeader(TransferFields()));
  struct Case {
    const char* what;
    size_t at;
    char value;
    const char* error;
  };
  const Case cases[] = {
      {"version", 0, '\x04', "not a DBF table (unknown version byte)"},
      {"header length", 8, '\x20', "header too short to hold a field"},
      {"header length too long", 9, '\x01', "header cut short"},
      {"record length", 10, '\x3B', "fields wider than the record"},
      {"record length", 10, '\x3D', "record length does not match the fields"},
      {"terminator", good.size() - 1, 'X', "field descriptor cut short"},
      {"field name", 32, '\0', "field without a name"},
      {"field width", 32 + 32 + 16, '\0', "field without a width"},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    bad[c.at] = c.value;
    std::string error;
    EXPECT_FALSE(ParseDbfHeader(bad, &error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(ParseDbfHeader(good.substr(0, n))) << "cut to " << n;
  }
}

TEST(DbfHeader, ReadsWideCharacterFieldsAndRelatedVersions) {
  DbfHeader h = MakeDbfHeader({{"LINE", 'C', 300}, {"N", 'N', 5, 2}});
  std::string bytes = EncodeDbfHeader(h);
  EXPECT_EQ(bytes[32 + 16], '\x2C');  // 300 = 44 + 256 * 1
  EXPECT_EQ(bytes[32 + 17], '\x01');
  bytes[0] = '\x83';  // with memo
  std::optional<DbfHeader> back = ParseDbfHeader(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->fields[0].width, 300);
  EXPECT_EQ(back->fields[1].width, 5);
  EXPECT_EQ(back->fields[1].decimals, 2);
  EXPECT_EQ(back->record_length, 306);
}

std::string Image(uint32_t n, uint32_t length) {
  std::string image(length, ' ');
  std::string text = std::to_string(n);
  image.replace(1, text.size(), text);
  return image;
}

TEST(DbfTable, BufferedWritesAndCachedReadsAgree) {
  TempDir dir;
  const std::string path = dir.File("T.DBF");
  int err = 0;
  ASSERT_TRUE(DbfTable::Create(path, TransferFields(), &err)) << err;
  std::unique_ptr<DbfTable> t = DbfTable::Open(path, &err);
  ASSERT_TRUE(t) << err;
  const uint32_t length = t->record_length();
  const uint32_t kCount = 40000;  // more than one pending buffer
  for (uint32_t i = 1; i <= kCount; ++i) ASSERT_TRUE(t->Append(Image(i, length)));
  std::string rec;
  // Sequential reads fill the cache; writes inside the cached block and the pending one must
  // show through.
  for (uint32_t i = 1; i <= 100; ++i) ASSERT_TRUE(t->Read(i, &rec));
  ASSERT_TRUE(t->Write(50, Image(5000050, length)));
  ASSERT_TRUE(t->Write(150, Image(5000150, length)));  // outside the cached block, pending
  for (uint32_t i = 99; i <= 200; ++i) ASSERT_TRUE(t->Read(i, &rec));
  ASSERT_TRUE(t->Read(50, &rec));
  EXPECT_EQ(rec, Image(5000050, length));
  ASSERT_TRUE(t->Read(150, &rec));
  EXPECT_EQ(rec, Image(5000150, length));
  ASSERT_TRUE(t->Sync());
  std::mt19937 rng(7);
  for (int k = 0; k < 2000; ++k) {
    uint32_t r = rng() % kCount + 1;
    ASSERT_TRUE(t->Read(r, &rec));
    uint32_t expected = r == 50 ? 5000050 : r == 150 ? 5000150 : r;
    ASSERT_EQ(rec, Image(expected, length)) << r;
  }
  // Records read out of order sit in a cache of their own; a write must reach it too.
  for (uint32_t r : {7u, 30001u, 12345u}) {
    ASSERT_TRUE(t->Read(r, &rec));
    ASSERT_TRUE(t->Write(r, Image(r + 9000000, length)));
  }
  for (uint32_t r : {12345u, 7u, 30001u}) {
    ASSERT_TRUE(t->Read(r, &rec));
    EXPECT_EQ(rec, Image(r + 9000000, length)) << r;
  }
  ASSERT_TRUE(t->Sync());
  for (uint32_t r : {30001u, 12345u, 7u}) {
    ASSERT_TRUE(t->Read(r, &rec));
    EXPECT_EQ(rec, Image(r + 9000000, length)) << r;
  }
  t.reset();
  std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 193u + uint64_t{kCount} * 60 + 1);
  EXPECT_EQ(bytes.substr(193 + 12344 * 60, 60), Image(12345 + 9000000, length));
  EXPECT_EQ(bytes.back(), '\x1A');
  std::optional<DbfHeader> h = ParseDbfHeader(bytes);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->record_count, kCount);
  EXPECT_EQ(bytes.substr(193 + 149 * 60, 60), Image(5000150, length));
}

// A scan visits every record from its first on, across block boundaries, and sees records
// written while it runs; the hook after each block counts the records visited so far.
TEST(RecordScan, VisitsEveryRecordInBlocksFromItsFirst) {
  TempDir dir;
  const std::string path = dir.File("T.DBF");
  int err = 0;
  ASSERT_TRUE(DbfTable::Create(path, TransferFields(), &err)) << err;
  std::unique_ptr<DbfTable> t = DbfTable::Open(path, &err);
  ASSERT_TRUE(t) << err;
  const uint32_t length = t->record_length();
  const uint32_t per_block = static_cast<uint32_t>(RecordScan::kBlockBytes / length);
  const uint32_t count = per_block * 2 + 7;
  for (uint32_t i = 1; i <= count; ++i) ASSERT_TRUE(t->Append(Image(i, length)));
  const struct {
    uint32_t first;
    std::vector<uint32_t> after_blocks;
  } cases[] = {
      {1, {per_block, per_block * 2, count}},
      {per_block + 1, {per_block, per_block + 7}},
      {count, {1}},
      {count + 1, {}},
  };
  for (const auto& c : cases) {
    RecordScan scan(*t, c.first);
    std::vector<uint32_t> after_blocks;
    scan.set_after_block([&after_blocks](uint32_t visited) { after_blocks.push_back(visited); });
    EXPECT_EQ(scan.total(), count - c.first + 1);
    uint32_t recno = 0, expected = c.first;
    std::string_view image;
    while (scan.Next(&recno, &image)) {
      ASSERT_EQ(recno, expected) << c.first;
      ASSERT_EQ(image, Image(recno, length)) << c.first;
      ++expected;
    }
    EXPECT_FALSE(scan.failed());
    EXPECT_EQ(expected, count + 1) << c.first;
    EXPECT_EQ(after_blocks, c.after_blocks) << c.first;
  }
  // A record written ahead of the scan is read as written.
  RecordScan scan(*t);
  uint32_t recno = 0;
  std::string_view image;
  ASSERT_TRUE(scan.Next(&recno, &image));
  ASSERT_TRUE(t->Write(per_block + 1, Image(7000000, length)));
  while (scan.Next(&recno, &image) && recno <= per_block) {
  }
  EXPECT_EQ(recno, per_block + 1);
  EXPECT_EQ(image, Image(7000000, length));
}

// The header's group mark, as a test writes it into a table's bytes.
std::string WithMark(std::string bytes, uint32_t from, uint32_t to, char state) {
  bytes.replace(16, 12, EncodeDbfGroupMark({from, to, static_cast<DbfGroupMark::State>(state)}));
  return bytes;
}

std::string WithCount(std::string bytes, uint32_t count) {
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(count >> (8 * i));
  return bytes;
}

// What the program's own commit cut short can leave, as the group mark proves it (records
// written and the header not yet, or after a power failure the header written and the records
// not yet), is read as the table before that commit, left as it is while only read, and set
// right at the first write. Anything else that does not fit the header is a damaged table:
// records past the count above all (another program's count, a copy's) are never dropped; the
// table is refused, and the file is not touched.
TEST(DbfTable, TellsACommitCutShortFromADamagedFile) {
  TempDir dir;
  const std::string path = dir.File("T.DBF");
  int err = 0;
  ASSERT_TRUE(DbfTable::Create(path, TransferFields(), &err));
  {
    std::unique_ptr<DbfTable> t = DbfTable::Open(path, &err);
    for (uint32_t i = 1; i <= 3; ++i) ASSERT_TRUE(t->Append(Image(i, 60)));
    ASSERT_TRUE(t->Sync());
  }
  const std::string good = ReadFile(path);  // 3 records and the end-of-file byte
  ASSERT_EQ(ParseDbfHeader(good)->group, (DbfGroupMark{0, 3, DbfGroupMark::State::kSynced}));
  const std::string records = good.substr(0, good.size() - 1);
  const std::string fourth = records + Image(4, 60) + "\x1A";
  const std::string fifth = records + Image(4, 60) + Image(5, 60) + "\x1A";
  const char* kBeyondCount = "records beyond the header's record count";
  const char* kBeyondFile = "record count beyond the end of the file";
  struct Case {
    const char* what;
    std::string bytes;
    const char* refused;  // the reason, or null when it opens with the three records
  };
  const Case cases[] = {
      {"a fourth record written, the header not yet", WithMark(fourth, 3, 4, 'A'), nullptr},
      {"the same, cut short in the fourth record", WithMark(records + "  4", 3, 4, 'A'), nullptr},
      {"the same before a record was written", WithMark(good, 3, 4, 'A'), nullptr},
      {"a fourth and fifth record of a group of two", WithMark(fifth, 3, 5, 'A'), nullptr},
      {"a fourth record past a synced group, its own mark lost with the power", fourth, nullptr},
      {"a fourth record past the count, no mark at all",
       [&] {
         std::string bytes = fourth;
         bytes.replace(16, 12, std::string(12, '\0'));
         return bytes;
       }(),
       kBeyondCount},
      {"a fourth and fifth record, the mark naming one", WithMark(fifth, 3, 4, 'A'), kBeyondCount},
      {"a fourth record, the mark from another count", WithMark(fourth, 2, 4, 'A'), kBeyondCount},
      {"a fourth record, its group marked committed", WithMark(fourth, 3, 4, 'C'), kBeyondCount},
      {"the count 2 of 3 records", WithCount(good, 2), kBeyondCount},
      {"the count 0 of 3 records", WithCount(good, 0), kBeyondCount},
      {"the header counting a fourth record that never reached the file",
       WithMark(WithCount(good, 4), 3, 4, 'C'), nullptr},
      {"the same without the end-of-file byte", WithMark(WithCount(records, 4), 3, 4, 'C'),
       nullptr},
      // A power failure before the sync that kept the header and the length and lost the
      // record's bytes, in whole or in part.
      {"the header counting a fourth record that reads as zeros",
       WithMark(WithCount(records + std::string(60, '\0') + "\x1A", 4), 3, 4, 'C'), nullptr},
      {"the same, zeros after the fourth record's first bytes",
       WithMark(WithCount(records + Image(4, 60).substr(0, 20) + std::string(40, '\0') + "\x1A", 4),
                3, 4, 'C'),
       nullptr},
      {"the same, the end-of-file byte where its deletion byte should be",
       WithMark(WithCount(records + "\x1A" + Image(4, 60).substr(1) + "\x1A", 4), 3, 4, 'C'),
       nullptr},
      {"the same, the fourth record begun", WithMark(WithCount(records + "  4", 4), 3, 4, 'C'),
       nullptr},
      {"the same, its group synced", WithMark(WithCount(good, 4), 3, 4, 'S'), kBeyondFile},
      {"the same without a mark", WithCount(good, 4), kBeyondFile},
      {"a record count two beyond a group of one", WithMark(WithCount(good, 5), 3, 4, 'C'),
       kBeyondFile},
      {"a record count far beyond the file", WithCount(good, 0x7F), kBeyondFile},
      {"the last record cut short", records.substr(0, records.size() - 30), kBeyondFile},
      {"a header length one record beyond the field list",
       [&] {
         std::string bytes = good;
         bytes[8] = static_cast<char>(193 + 60);
         return bytes;
       }(),
       kBeyondFile},
  };
  for (const Case& c : cases) {
    WriteFile(path, c.bytes);
    std::string detail;
    std::unique_ptr<DbfTable> t = DbfTable::Open(path, &err, &detail);
    ASSERT_EQ(t == nullptr, c.refused != nullptr) << c.what;
    if (!t) {
      EXPECT_EQ(err, EINVAL) << c.what;
      EXPECT_EQ(detail, c.refused) << c.what;
      EXPECT_EQ(ReadFile(path), c.bytes) << c.what;
      // A scratch table opens all the same, with the records the file holds.
      t = DbfTable::Open(path, &err, &detail, DbfUse::kScratch);
      ASSERT_TRUE(t) << c.what;
      EXPECT_LE(t->record_count(), 3u) << c.what;
      t.reset();
      EXPECT_EQ(ReadFile(path), c.bytes) << c.what << ": scratch table changed by a mere open";
      continue;
    }
    EXPECT_EQ(t->record_count(), 3u) << c.what;
    std::string last;
    ASSERT_TRUE(t->Read(3, &last)) << c.what;
    EXPECT_EQ(last, Image(3, 60)) << c.what;
    t.reset();
    EXPECT_EQ(ReadFile(path), c.bytes) << c.what << ": changed by a mere read";
    t = DbfTable::Open(path, &err);
    ASSERT_TRUE(t->Write(3, Image(3, 60))) << c.what;
    t.reset();
    const std::string mended = ReadFile(path);
    EXPECT_EQ(mended.substr(4, 12), good.substr(4, 12)) << c.what << ": count set right";
    EXPECT_EQ(mended.substr(28), good.substr(28))
        << c.what << ": end-of-file byte and length set right";
    // Appending again makes the commit the mark named.
    t = DbfTable::Open(path, &err);
    ASSERT_TRUE(t) << c.what;
    ASSERT_TRUE(t->Append(Image(4, 60)) && t->Sync()) << c.what;
    t.reset();
    EXPECT_EQ(ReadFile(path).substr(4), WithMark(WithCount(fourth, 4), 3, 4, 'S').substr(4))
        << c.what;
  }
}

// A commit of appended records stopped at each of its steps (the process ends there, as if
// killed): the table opens with the records before the commit until the header is written, and
// with all of them from then on; nothing but the group is ever dropped.
TEST(DbfTable, ACommitStoppedAtEachStepOpensAsBeforeOrAfterIt) {
  TempDir dir;
  const std::string path = dir.File("T.DBF");
  int err = 0;
  ASSERT_TRUE(DbfTable::Create(path, TransferFields(), &err));
  {
    std::unique_ptr<DbfTable> t = DbfTable::Open(path, &err);
    for (uint32_t i = 1; i <= 3; ++i) ASSERT_TRUE(t->Append(Image(i, 60)));
    ASSERT_TRUE(t->Sync());
  }
  const std::string before = ReadFile(path);
  struct Step {
    const char* point;
    uint32_t count;  // records the table opens with
  };
  // A group of two, so big that the buffer goes to the file before the commit: the mark is
  // written with the first write and again when the records grow past it.
  for (uint32_t group : {2u, 20000u}) {
    for (const Step& step : {Step{"append marked", 3}, Step{"records written", 3},
                             Step{"header written", 3 + group}}) {
      for (int occurrence : {1, 2}) {
        SCOPED_TRACE(std::string(step.point) + " #" + std::to_string(occurrence) + ", group " +
                     std::to_string(group));
        WriteFile(path, before);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          static const char* stop_at;
          static int left;
          stop_at = step.point;
          left = occurrence;
          g_crash_hook = [](const char* point) {
            if (std::string_view(point) == stop_at && --left == 0) _exit(0);
          };
          int e = 0;
          auto t = DbfTable::Open(path, &e);
          for (uint32_t i = 0; i < group; ++i) t->Append(Image(4 + i, 60));
          t->Sync();
          _exit(1);  // the point was not met
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 1) {
          // Each commit passes each point once, but the big group is marked twice.
          const bool twice = group > 2 && std::string_view(step.point) == "append marked";
          EXPECT_TRUE(occurrence == 2 && !twice) << "never met";
          continue;
        }
        std::unique_ptr<DbfTable> t = DbfTable::Open(path, &err);
        ASSERT_TRUE(t) << err;
        ASSERT_EQ(t->record_count(), step.count);
        std::string rec;
        for (uint32_t r = 1; r <= step.count; r += std::max<uint32_t>(1, step.count / 7)) {
          ASSERT_TRUE(t->Read(r, &rec));
          EXPECT_EQ(rec, Image(r, 60)) << r;
        }
        // The next commit goes on from there.
        ASSERT_TRUE(t->Append(Image(step.count + 1, 60)) && t->Sync());
        t.reset();
        t = DbfTable::Open(path, &err);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->record_count(), step.count + 1);
        ASSERT_TRUE(t->Read(step.count + 1, &rec));
        EXPECT_EQ(rec, Image(step.count + 1, 60));
      }
    }
  }
}

// A 4,000-record table whose count another program set lower: with 3,900 or 0 in its header it
// is refused, not cut, and no byte of it changes, however it is opened for the transfer table.
TEST(DbfTable, ATableCountingFewerRecordsThanItHoldsIsNeverCut) {
  TempDir dir;
  const std::string path = dir.File("FLDWN.SID");
  int err = 0;
  ASSERT_TRUE(DbfTable::Create(path, TransferFields(), &err));
  {
    std::unique_ptr<DbfTable> t = DbfTable::Open(path, &err);
    for (uint32_t i = 1; i <= 4000; ++i) {
      ASSERT_TRUE(t->Append(Image(i, 60)));
      if (i % 100 == 0) {
        ASSERT_TRUE(t->Sync());  // the way an Update commits, group by group
      }
    }
  }
  const std::string whole = ReadFile(path);
  for (uint32_t count : {3900u, 0u, 3999u}) {
    SCOPED_TRACE(count);
    const std::string bytes = WithCount(whole, count);
    WriteFile(path, bytes);
    std::string detail;
    EXPECT_FALSE(DbfTable::Open(path, &err, &detail));
    EXPECT_EQ(detail, "records beyond the header's record count");
    FailureDispatch failures;
    RecordingHandlers handlers;
    failures.SetHandlers(&handlers);
    FileSystem files("", dir.path().string());
    RecordStore store(files, failures);
    EXPECT_FALSE(store.Use("FLDWN.SID"));
    EXPECT_EQ(ReadFile(path), bytes);
  }
}

TEST(DbfTable, RefusesASecondOpenerAndNonTables) {
  TempDir dir;
  const std::string path = dir.File("T.DBF");
  int err = 0;
  ASSERT_TRUE(DbfTable::Create(path, TransferFields(), &err));
  std::unique_ptr<DbfTable> first = DbfTable::Open(path, &err);
  ASSERT_TRUE(first);
  EXPECT_FALSE(DbfTable::Open(path, &err));
  EXPECT_EQ(err, EWOULDBLOCK);
  EXPECT_FALSE(DbfTable::Create(path, TransferFields(), &err));
  EXPECT_EQ(err, EWOULDBLOCK);
  EXPECT_FALSE(DbfTable::Open(dir.File("MISSING.DBF"), &err));
  EXPECT_EQ(err, ENOENT);
  WriteFile(dir.File("TEXT.DBF"), "this is not a table, just some words in a file of text\r\n");
  std::string detail;
  EXPECT_FALSE(DbfTable::Open(dir.File("TEXT.DBF"), &err, &detail));
  EXPECT_EQ(err, EINVAL);
  EXPECT_EQ(detail, "not a DBF table (unknown version byte)");
}

// The Debian packages python3-dbfread (reading) and python3-dbf (writing) stand for the
// standard DBF tools. The tests are skipped where they are not installed.
std::string Python() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

bool PythonHas(const std::string& module) {
  std::string cmd = Python() + " -c 'import " + module + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string RunPython(const std::string& script, const TempDir& dir) {
  WriteFile(dir.File("script.py"), script);
  std::string cmd = Python() + " -W ignore " + (dir.File("script.py")) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// A disk that takes no more bytes (here a file size limit) in the middle of a record: the record
// is not counted, and the file keeps exactly its counted records and the end-of-file byte.
TEST(DbfTable, AnAppendCutShortByAFullDiskLeavesNoPartOfItsRecord) {
  TempDir dir;
  const std::string path = dir.File("FLDWN.SID");
  int err = 0;
  ASSERT_TRUE(DbfTable::Create(path, TransferFields(), &err));
  const DbfHeader header = MakeDbfHeader(TransferFields());
  const uint64_t limit = header.header_length + 10 * uint64_t{header.record_length} + 25;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(100);
    int e = 0;
    auto table = DbfTable::Open(path, &e);
    if (!table) _exit(101);
    int committed = 0;
    while (committed < 50) {
      if (!table->Append(table->BlankRecord()) || !table->Sync()) break;
      ++committed;
    }
    // Asked again, as the program's end does: still no room.
    if (table->Sync()) _exit(102);
    table.reset();
    _exit(committed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const uint32_t committed = static_cast<uint32_t>(WEXITSTATUS(status));
  ASSERT_EQ(committed, 10u);
  const std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), header.header_length + committed * header.record_length + 1u);
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(bytes.substr(4, 4), std::string("\x0A\x00\x00\x00", 4));
  // With room again the record that did not fit is written as any other.
  auto table = DbfTable::Open(path, &err);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->record_count(), committed);
  ASSERT_TRUE(table->Append(table->BlankRecord()));
  ASSERT_TRUE(table->Sync());
  EXPECT_EQ(ReadFile(path).size(), bytes.size() + header.record_length);
}

TEST(DbfInterop, DbfreadReadsWhatTheStoreWrote) {
  if (!PythonHas("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  TempDir dir;
  FailureDispatch failures;
  RecordingHandlers handlers;
  failures.SetHandlers(&handlers);
  FileSystem files("", dir.path().string());
  {
    RecordStore store(files, failures);
    int err = 0;
    ASSERT_TRUE(DbfTable::Create(dir.File("FLDWN.SID"), TransferFields(), &err));
    ASSERT_TRUE(store.Use("FLDWN.SID"));
    const char* boards[] = {"ABC BBS", "Gone Board", "\x80xotic \x82"};
    for (int i = 0; i < 3; ++i) {
      store.Append();
      store.Replace("BBS", boards[i]);
      store.Replace("FLE", "FILE" + std::to_string(i) + ".ZIP");
      store.Replace("UPDWN", i == 1 ? "U" : "D");
      store.Replace("DATE", i == 2 ? Date() : Date::FromYmd(1991, 7, 4 + i));
      store.Replace("TIME", "12:34:5" + std::to_string(i));
    }
    store.Goto(2);
    store.Delete();
    store.Commit();
  }
  std::string out = RunPython(
      "import dbfread\n"
      "t = dbfread.DBF('" +
          (dir.File("FLDWN.SID")) +
          "', encoding='cp437', char_decode_errors='strict')\n"
          "print(hex(t.header.dbversion), [f.name + f.type + str(f.length) for f in t.fields])\n"
          "for r in t: print('live', repr(list(r.values())))\n"
          "for r in t.deleted: print('deleted', repr(list(r.values())))\n",
      dir);
  EXPECT_EQ(out,
            "0x3 ['BBSC30', 'FLEC12', 'UPDWNC1', 'DATED8', 'TIMEC8']\n"
            "live ['ABC BBS', 'FILE0.ZIP', 'D', datetime.date(1991, 7, 4), '12:34:50']\n"
            "live ['Çxotic é', 'FILE2.ZIP', 'D', None, '12:34:52']\n"
            "deleted ['Gone Board', 'FILE1.ZIP', 'U', datetime.date(1991, 7, 5), '12:34:51']\n");
}

TEST(DbfInterop, TheStoreReadsWhatPythonDbfWrote) {
  if (!PythonHas("dbf")) GTEST_SKIP() << "python3-dbf is not installed";
  TempDir dir;
  std::string out = RunPython(
      "import dbf, datetime\n"
      "t = dbf.Table('" +
          (dir.File("PY.DBF")) +
          "', 'NAME C(20); BORN D; AGE N(5,1); OK L',"
          " dbf_type='db3', codepage='cp437')\n"
          "t.open(dbf.READ_WRITE)\n"
          "t.append(('abc bbs', datetime.date(1991, 7, 4), 42.5, True))\n"
          "t.append(('gone', None, 1, False))\n"
          "t.append(('last', datetime.date(2000, 2, 29), -3, False))\n"
          "dbf.delete(t[1])\n"
          "t.close()\n"
          "print('ok')\n",
      dir);
  ASSERT_EQ(out, "ok\n");
  FailureDispatch failures;
  RecordingHandlers handlers;
  failures.SetHandlers(&handlers);
  FileSystem files("", dir.path().string());
  RecordStore store(files, failures);
  ASSERT_TRUE(store.Use("py"));
  EXPECT_EQ(store.Alias(), "PY");
  EXPECT_EQ(store.RecCount(), 3u);
  EXPECT_EQ(store.RecNo(), 1u);
  EXPECT_EQ(store.FieldText("NAME"), "abc bbs             ");
  EXPECT_EQ(store.FieldDate("BORN"), Date::FromYmd(1991, 7, 4));
  EXPECT_DOUBLE_EQ(store.FieldNumber("AGE"), 42.5);
  EXPECT_TRUE(store.FieldLogical("OK"));
  store.Skip();  // the deleted record is hidden
  EXPECT_EQ(store.RecNo(), 3u);
  EXPECT_EQ(store.FieldDate("born"), Date::FromYmd(2000, 2, 29));
  EXPECT_DOUBLE_EQ(store.FieldNumber("AGE"), -3);
  EXPECT_FALSE(store.FieldLogical("OK"));
  store.Goto(2);
  EXPECT_TRUE(store.Deleted());
  EXPECT_TRUE(store.FieldDate("BORN").blank());
  EXPECT_TRUE(handlers.seen.empty());
}

}  // namespace
}  // namespace tallimar
