// Memory variables: the small store of named values that the program uses by name.
//
// The settings (ZCLR, ZTM, ZTX, ZQ, XZDRV) are kept here so that they can be saved to and
// restored from the settings files by name pattern, so that a text can name one of them for
// substitution ("&DRV."), and so that a settings file without one of its variables, or with a
// value of the wrong type, is reported at the variable's first use. Everything else in the
// program is ordinary C++ variables and arguments.
//
// Names are compared without regard to letter case: they are kept in upper case.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "base/date.h"
#include "base/failure.h"

namespace tallimar {

// A value of one of the four types: character (code page 437 bytes), numeric, logical, date.
// Construct numbers from a double (5.0, not 5) and texts from std::string or a literal.
using Value = std::variant<std::string, double, bool, Date>;

// The type letter of a value: 'C' character, 'N' numeric, 'L' logical, 'D' date.
char TypeLetter(const Value& value);

// A value as an operand text for a failure report: the text itself, the number's shortest
// digits, ".T." / ".F.", the date as MM/DD/YY.
std::string OperandText(const Value& value);

// True for a name that can be stored: a letter or "_" followed by letters, digits and "_".
bool IsValidName(std::string_view name);

class Memvars {
 public:
  // `failures` receives the undefined-name, type-mismatch and settings-file failures.
  explicit Memvars(FailureDispatch& failures) : failures_(failures) {}
  Memvars(const Memvars&) = delete;
  Memvars& operator=(const Memvars&) = delete;

  // Creates the variable or replaces its value and type. Throws std::invalid_argument for a name
  // that IsValidName refuses (a programming error, never user input).
  void Set(std::string_view name, Value value);
  // The variable's value, or nullptr when no variable has that name. The pointer stays valid
  // until the variable is set again or released.
  const Value* Find(std::string_view name) const;
  // Removes the variable; false when it did not exist.
  bool Release(std::string_view name);

  // Typed reads for a first use of a variable. A name that does not exist is reported as
  // "undefined identifier" (UNDEF_ERROR, which ends the program); a value of another type as
  // "type mismatch" with the value as the operand (EXPR_ERROR, which ends the program). Either
  // report leaves by ProgramQuit. LINE is the caller's line.
  std::string GetText(std::string_view name, SourceLocation where = SourceLocation::current());
  double GetNumber(std::string_view name, SourceLocation where = SourceLocation::current());
  bool GetLogical(std::string_view name, SourceLocation where = SourceLocation::current());
  Date GetDate(std::string_view name, SourceLocation where = SourceLocation::current());

  // Every variable, by upper-case name.
  const std::map<std::string, Value, std::less<>>& all() const { return vars_; }
  // Where this store reports its failures.
  FailureDispatch& failures() { return failures_; }

 private:
  const Value& Require(std::string_view name, SourceLocation where);
  [[noreturn]] void Mismatch(const Value& value, SourceLocation where);

  FailureDispatch& failures_;
  std::map<std::string, Value, std::less<>> vars_;
};

}  // namespace tallimar
