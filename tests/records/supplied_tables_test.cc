// The tables supplied with the program in data/ (made by data/make_tables.py).
#include <gtest/gtest.h>

#include "records/dbf_table.h"
#include "records/store_fixture.h"
#include "support/temp_dir.h"

namespace tallimar {
namespace {

using testing::ReadFile;
using testing::TempDir;

// One supplied table: its file name and the fields its header must list, compared by position, so
// their order here matters.
struct Supplied {
  const char* file;
  std::vector<DbfField> fields;
};

TEST(SuppliedTables, HaveTheirFieldsNoRecordsAndTheLayoutTheStoreWrites) {
  const Supplied tables[] = {
      {"FLDWN.DBF", fixture::TransferFields()},
      {"BBUPDTE.DBF", {{"BBSLOG", 'C', 254}}},
  };
  for (const Supplied& t : tables) {
    std::string bytes = testing::SuppliedFile(t.file);
    std::string error;
    std::optional<DbfHeader> h = ParseDbfHeader(bytes, &error);
    ASSERT_TRUE(h) << t.file << ": " << error;
    EXPECT_EQ(h->version, 0x03) << t.file;
    EXPECT_EQ(h->language_driver, 0x01) << t.file;
    EXPECT_EQ(h->record_count, 0u) << t.file;
    // The loop below indexes the parsed fields by the expected count, so a differing count has to
    // stop the test here.
    ASSERT_EQ(h->fields.size(), t.fields.size()) << t.file;
    for (size_t i = 0; i < t.fields.size(); ++i) {
      EXPECT_EQ(h->fields[i].name, t.fields[i].name) << t.file;
      EXPECT_EQ(h->fields[i].type, t.fields[i].type) << t.file;
      EXPECT_EQ(h->fields[i].width, t.fields[i].width) << t.file;
    }
    // With no records, the end-of-file byte directly follows the header. For the five transfer
    // fields that is 32 + 5 * 32 + 1 = 193 header bytes, so a file of 194.
    EXPECT_EQ(bytes.size(), h->header_length + 1u) << t.file;
    EXPECT_EQ(bytes.back(), '\x1A') << t.file;

    // The same bytes as a table the store creates with these fields, the date aside.
    TempDir dir;
    int err = 0;
    ASSERT_TRUE(DbfTable::Create(dir / t.file, t.fields, &err));
    std::string made = ReadFile(dir / t.file);
    ASSERT_EQ(made.size(), bytes.size()) << t.file;
    // Header bytes 1 to 3 hold the last-update date, which differs from day to day. Copying the
    // supplied file's three bytes over them lets the next check compare everything else byte for
    // byte.
    made.replace(1, 3, bytes.substr(1, 3));
    EXPECT_EQ(made, bytes) << t.file;
  }
}

}  // namespace
}  // namespace tallimar
