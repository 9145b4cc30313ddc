// Index key expressions: field names, UPPER(), DTOS() and "+", compiled against a table's fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/dbf_table.h"

namespace tallimar {

// A compiled key expression such as "UPPER(BBS)+DTOS(DATE)". The key of a record is the
// concatenation of its parts, each a field's stored bytes at full width: UPPER() turns a to z
// into A to Z (every other byte unchanged), DTOS() gives a date field as YYYYMMDD or eight
// blanks. A date field named without DTOS() gives the same text. Names of fields and functions
// are compared without regard to case; blanks between the elements are allowed.
//
// A text comes from a file (an index names the expression it was built on), so it is measured
// before it is parsed: one longer than kMaxLength or with brackets nested deeper than kMaxDepth
// is refused (kTooComplex) without being parsed, and the parser's recursion is bounded by it.
class KeyExpression {
 public:
  enum class Error { kNone, kSyntax, kUndefinedField, kTypeMismatch, kTooComplex };

  static constexpr size_t kMaxLength = 255;
  static constexpr int kMaxDepth = 16;

  // Compiles `text` for a table with these fields. On failure gives nullopt, the kind of error
  // and, for an unknown field, its name in *name.
  static std::optional<KeyExpression> Compile(std::string_view text,
                                              const std::vector<DbfField>& fields,
                                              Error* error = nullptr, std::string* name = nullptr);

  const std::string& text() const { return text_; }
  // The length of every key, in bytes.
  size_t length() const { return length_; }

  // The key of a record image (deletion byte first, as the table stores it).
  void Evaluate(std::string_view record, std::string* key) const;
  std::string Evaluate(std::string_view record) const {
    std::string key;
    Evaluate(record, &key);
    return key;
  }

 private:
  struct Part {
    uint32_t offset = 0;
    uint32_t width = 0;        // bytes in the key
    uint32_t field_width = 0;  // bytes in the record
    bool upper = false;
    bool date = false;
  };
  class Parser;

  std::string text_;
  std::vector<Part> parts_;
  size_t length_ = 0;
};

}  // namespace tallimar
