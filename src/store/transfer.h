// One transfer record of the transfer table FLDWN.SID: the five fields by name, read from and
// written to the current record of the selected work area.
#pragma once

#include <string>
#include <string_view>

#include "base/date.h"
#include "records/dbf_table.h"
#include "records/record_store.h"

namespace tallimar {

// The transfer table's field names.
inline constexpr std::string_view kBbsField = "BBS";
inline constexpr std::string_view kFleField = "FLE";
inline constexpr std::string_view kUpdwnField = "UPDWN";
inline constexpr std::string_view kDateField = "DATE";
inline constexpr std::string_view kTimeField = "TIME";

// A transfer. Read from the table, the texts are as stored, blank-filled to their widths;
// written to it, a longer text is cut and a shorter one blank-filled by the record store.
struct Transfer {
  std::string BBS;    // the board, 30 characters
  std::string FLE;    // the file name, 12
  std::string UPDWN;  // "U" upload, "D" download; any other value reads as a download
  Date DATE;          // the blank date when the log's date did not convert
  std::string TIME;   // the time of day as the log wrote it, 8

  bool operator==(const Transfer&) const = default;
};

// The transfer at the current record of the selected work area. A failure (a field the table
// lacks) is reported with the caller's line.
Transfer ReadTransfer(const RecordStore& store, SourceLocation where = SourceLocation::current());

// Assigns the five fields of the current record of the selected work area.
void WriteTransfer(RecordStore& store, const Transfer& transfer,
                   SourceLocation where = SourceLocation::current());

// The places of the five fields in a record image of the selected area's table, looked up
// once, for walks that read many records (the paged listing).
class TransferLayout {
 public:
  explicit TransferLayout(const RecordStore& store,
                          SourceLocation where = SourceLocation::current());
  // The transfer held by a record image of that table.
  Transfer Read(std::string_view record_image) const;

 private:
  DbfField bbs_, fle_, updwn_, date_, time_;
};

}  // namespace tallimar
