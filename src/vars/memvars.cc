/*
 * Keeps the variables in a map keyed by upper-case name, and every lookup folds its argument the
 * same way, so "drv" and "DRV" reach one entry. The typed getters go through Require for
 * existence, then check the stored type exactly, and hand either failure to the FailureDispatch
 * with the caller's location.
 */
#include "vars/memvars.h"

#include <charconv>
#include <stdexcept>

#include "base/ascii_case.h"

namespace tallimar {
namespace {

// Explicit ASCII ranges keep the test independent of the locale and refuse code page 437 letters
// above 7Fh.
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

char TypeLetter(const Value& value) {
  static constexpr char kLetters[] = {'C', 'N', 'L', 'D'};
  // The letters must stay in the order of Value's alternatives, as must the cases in OperandText.
  return kLetters[value.index()];
}

std::string OperandText(const Value& value) {
  switch (value.index()) {
    case 0:
      return std::get<std::string>(value);
    case 1: {
      char buf[64];
      // Without a format or precision, to_chars writes the shortest digits that read back as the
      // same double: 5.0 gives "5". It adds no terminating null, hence the length taken from
      // result.ptr.
      const auto result = std::to_chars(buf, buf + sizeof buf, std::get<double>(value));
      return std::string(buf, result.ptr);
    }
    case 2:
      return std::get<bool>(value) ? ".T." : ".F.";
    default:
      return std::get<Date>(value).Display();
  }
}

bool IsValidName(std::string_view name) {
  if (name.empty() || !IsNameStart(name.front())) return false;
  for (char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

void Memvars::Set(std::string_view name, Value value) {
  if (!IsValidName(name)) throw std::invalid_argument("bad variable name: " + std::string(name));
  vars_.insert_or_assign(AsciiUpper(name), std::move(value));
}

const Value* Memvars::Find(std::string_view name) const {
  const auto it = vars_.find(AsciiUpper(name));
  return it == vars_.end() ? nullptr : &it->second;
}

bool Memvars::Release(std::string_view name) { return vars_.erase(AsciiUpper(name)) > 0; }

const Value& Memvars::Require(std::string_view name, SourceLocation where) {
  const Value* value = Find(name);
  // The report leaves by ProgramQuit, so the dereference below is reached only with a variable
  // found.
  if (value == nullptr) failures_.ReportUndefined(AsciiUpper(name), where);
  return *value;
}

void Memvars::Mismatch(const Value& value, SourceLocation where) {
  failures_.ReportExpr("type mismatch", "_1", {OperandText(value)}, where);
}

std::string Memvars::GetText(std::string_view name, SourceLocation where) {
  const Value& value = Require(name, where);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  // Mismatch never returns, so no value is needed here. Nothing is converted: a stored number is a
  // mismatch, not text.
  Mismatch(value, where);
}

double Memvars::GetNumber(std::string_view name, SourceLocation where) {
  const Value& value = Require(name, where);
  if (const auto* number = std::get_if<double>(&value)) return *number;
  Mismatch(value, where);
}

bool Memvars::GetLogical(std::string_view name, SourceLocation where) {
  const Value& value = Require(name, where);
  if (const auto* logical = std::get_if<bool>(&value)) return *logical;
  Mismatch(value, where);
}

Date Memvars::GetDate(std::string_view name, SourceLocation where) {
  const Value& value = Require(name, where);
  if (const auto* date = std::get_if<Date>(&value)) return *date;
  Mismatch(value, where);
}

}  // namespace tallimar
