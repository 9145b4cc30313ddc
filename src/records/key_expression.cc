/*
 * Turns the text of a key expression into a flat list of Parts and builds record keys from that
 * list. Compile checks the text's length and nesting, then runs a recursive-descent Parser that
 * looks names up among the table's fields and appends Parts in the order of the text. Evaluate
 * only walks the list, so records must be laid out by the same fields the expression was compiled
 * for.
 */
#include "records/key_expression.h"

#include "base/ascii_case.h"
#include "base/date.h"

namespace tallimar {
namespace {

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// True when `text` is short enough and its brackets nest at most kMaxDepth deep, counted
// without parsing (unbalanced brackets are the parser's to refuse).
bool WithinLimits(std::string_view text) {
  if (text.size() > KeyExpression::kMaxLength) return false;
  int depth = 0;
  for (char c : text) {
    // With a limit of 16, the seventeenth bracket open at once is refused.
    if (c == '(' && ++depth > KeyExpression::kMaxDepth) return false;
    // A stray ")" must not push the count below zero, or ")))" in front would allow three more
    // levels.
    if (c == ')' && depth > 0) --depth;
  }
  return true;
}

}  // namespace

// expression := term { "+" term }
// term       := NAME "(" expression ")" | NAME
class KeyExpression::Parser {
 public:
  Parser(std::string_view text, const std::vector<DbfField>& fields)
      : text_(text), fields_(fields) {}

  bool Parse(std::vector<Part>* parts) {
    if (!Expression(parts)) return false;
    SkipBlanks();
    // Text left over after a whole expression, as in "A B" or "A)", is an error.
    if (pos_ != text_.size()) return Fail(Error::kSyntax);
    return true;
  }

  Error error = Error::kNone;
  std::string name;

 private:
  bool Fail(Error e) {
    // The first error wins: an unknown field inside brackets fails the enclosing Term as well,
    // whose kSyntax must not replace kUndefinedField.
    if (error == Error::kNone) error = e;
    return false;
  }
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  bool Take(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  std::string Name() {
    SkipBlanks();
    size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    std::string n(text_.substr(start, pos_ - start));
    for (char& c : n) c = AsciiUpper(c);
    return n;
  }

  bool Expression(std::vector<Part>* parts) {
    if (!Term(parts)) return false;
    while (Take('+')) {
      if (!Term(parts)) return false;
    }
    return true;
  }

  bool Term(std::vector<Part>* parts) {
    std::string n = Name();
    if (n.empty()) return Fail(Error::kSyntax);
    if (Take('(')) {
      std::vector<Part> inner;
      if (!Expression(&inner) || !Take(')')) return Fail(Error::kSyntax);
      if (n == "UPPER") {
        // UPPER covers a whole concatenation, so UPPER(A+B) marks both parts.
        for (Part& p : inner) {
          if (p.date) return Fail(Error::kTypeMismatch);
          p.upper = true;
        }
      } else if (n == "DTOS") {
        // Nothing to convert: a date part already keys as date text, so DTOS only checks that it
        // was given one date.
        if (inner.size() != 1 || !inner[0].date) return Fail(Error::kTypeMismatch);
      } else {
        return Fail(Error::kSyntax);
      }
      parts->insert(parts->end(), inner.begin(), inner.end());
      return true;
    }
    // Without a bracket the name is looked up as a field, even if it is UPPER or DTOS.
    int index = FindDbfField(fields_, n);
    if (index < 0) {
      name = n;
      return Fail(Error::kUndefinedField);
    }
    const DbfField& f = fields_[static_cast<size_t>(index)];
    Part p;
    p.offset = f.offset;
    p.width = f.type == 'D' ? 8 : f.width;
    p.field_width = f.width;
    p.date = f.type == 'D';
    parts->push_back(p);
    return true;
  }

  std::string_view text_;
  const std::vector<DbfField>& fields_;
  size_t pos_ = 0;
};

std::optional<KeyExpression> KeyExpression::Compile(std::string_view text,
                                                    const std::vector<DbfField>& fields,
                                                    Error* error, std::string* name) {
  if (!WithinLimits(text)) {
    if (error != nullptr) *error = Error::kTooComplex;
    if (name != nullptr) name->clear();
    return std::nullopt;
  }
  Parser parser(text, fields);
  KeyExpression expr;
  bool ok = parser.Parse(&expr.parts_);
  if (error != nullptr) *error = ok ? Error::kNone : parser.error;
  if (!ok) {
    if (name != nullptr) *name = parser.name;
    return std::nullopt;
  }
  expr.text_ = std::string(text);
  // A 12-byte BBS in UPPER(BBS)+DTOS(DATE) gives 12 + 8 = 20.
  for (const Part& p : expr.parts_) expr.length_ += p.width;
  return expr;
}

void KeyExpression::Evaluate(std::string_view record, std::string* key) const {
  key->clear();
  key->reserve(length_);
  for (const Part& p : parts_) {
    std::string_view bytes = record.substr(p.offset, p.field_width);
    if (p.date) {
      // A date field holds YYYYMMDD or blanks; anything else keys as the blank date.
      Date d = Date::FromDtos(bytes);
      // Blanks sort below digits, so records without a valid date come before dated ones.
      if (d.blank()) {
        key->append(8, ' ');
      } else {
        key->append(bytes);
      }
    } else if (p.upper) {
      const size_t at = key->size();
      key->resize(at + bytes.size());
      char* out = key->data() + at;
      for (size_t i = 0; i < bytes.size(); ++i) out[i] = AsciiUpper(bytes[i]);
    } else {
      key->append(bytes);
    }
  }
}

}  // namespace tallimar
