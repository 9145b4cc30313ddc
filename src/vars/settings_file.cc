/*
 * Turns memory variables into line-based text and back, and moves that text to and from disk, with
 * retries. Saving picks the variables that match a pattern, formats them once and replaces the
 * file. Restoring reads and parses the whole file and assigns variables only after its last line
 * has been checked. Formatter and parser must change together, since the parser accepts little
 * beyond what the formatter writes. The public functions differ only in how they find the path:
 * they hand Save and Restore a callable that is run anew for each attempt.
 */
#include "vars/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <functional>
#include <set>
#include <system_error>

#include "base/ascii_case.h"
#include "disk/durable_file.h"
#include "disk/files.h"
#include "disk/file_ops.h"

namespace tallimar {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Bytes outside printable ASCII, CR and LF among them, become \xHH, so a text cannot break the
// line it stands on. `c` is unsigned so that the shifts give table indexes from 0 to 15: byte 0xE9
// gives 14 and 9, written "E9".
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  out += '"';
}

std::string NumberText(double number) {
  char buf[64];
  // Without a precision argument to_chars writes the shortest form that reads back as the same
  // double, which fits well within 64 bytes, so the error code is not looked at.
  const auto result = std::to_chars(buf, buf + sizeof buf, number);
  return std::string(buf, result.ptr);
}

// Takes both letter cases although the formatter writes upper case only. A result of -1 marks a
// character that is no digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A quoted text that is the whole of `field`; false when it is not one.
bool ParseQuoted(std::string_view field, std::string& out) {
  // The size test comes first because a lone quote would pass as both the front and the back.
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') return false;
  field = field.substr(1, field.size() - 2);
  out.clear();
  for (size_t i = 0; i < field.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    // An escaped quote is consumed together with its backslash further down, so a quote met here
    // stands bare inside the text, as in "a"b", and the field is refused.
    if (c == '"' || c < 0x20 || c >= 0x7F) return false;
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    // A backslash at the very end means that the closing quote was itself escaped, so the text has
    // no end.
    if (++i == field.size()) return false;
    const char e = field[i];
    if (e == '"' || e == '\\') {
      out += e;
    } else if (e == 'x') {
      // `i` stands on the "x" and two more characters must follow: in \x4 the size is 3 and `i` is
      // 1, so 1 + 2 >= 3 refuses it.
      if (i + 2 >= field.size()) return false;
      const int hi = HexDigit(field[i + 1]);
      const int lo = HexDigit(field[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      return false;
    }
  }
  // The limit counts decoded bytes, not the length of the field, where one escaped byte takes four
  // characters.
  return out.size() <= kMaxSettingsText;
}

bool ParseNumber(std::string_view field, double& out) {
  if (field.empty()) return false;
  const char* end = field.data() + field.size();
  const auto result = std::from_chars(field.data(), end, out);
  // from_chars stops at the first character it cannot use, so "12.5x" is caught by the pointer
  // test; a number out of range such as "1e999" is caught by the error code.
  return result.ec == std::errc() && result.ptr == end;
}

bool ParseDate(std::string_view field, Date& out) {
  if (field == "BLANK") {
    out = Date();
    return true;
  }
  if (field.size() != 8) return false;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
  }
  out = Date::FromDtos(field);
  // A blank result counts as a failed conversion, so the word BLANK is the one way to write the
  // blank date.
  return !out.blank();
}

bool ParseLogical(std::string_view field, bool& out) {
  if (field == ".T.") {
    out = true;
  } else if (field == ".F.") {
    out = false;
  } else {
    return false;
  }
  return true;
}

// The value of a variable of type `type` from its field; `why` says what is wrong with it.
bool ParseValue(char type, std::string_view field, Value& out, std::string& why) {
  switch (type) {
    case 'C': {
      std::string text;
      if (!ParseQuoted(field, text)) {
        why = "bad character value";
        return false;
      }
      out = std::move(text);
      return true;
    }
    case 'N': {
      double number = 0;
      if (!ParseNumber(field, number)) {
        why = "bad numeric value";
        return false;
      }
      out = number;
      return true;
    }
    case 'L': {
      bool logical = false;
      if (!ParseLogical(field, logical)) {
        why = "bad logical value";
        return false;
      }
      out = logical;
      return true;
    }
    case 'D': {
      Date date;
      if (!ParseDate(field, date)) {
        why = "bad date value";
        return false;
      }
      out = date;
      return true;
    }
    default:
      why = "unknown type";
      return false;
  }
}

// One variable line: NAME T VALUE.
bool ParseVariable(std::string_view line, SavedVariable& var, std::string& why) {
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) {
    why = "no type";
    return false;
  }
  const std::string_view name = line.substr(0, blank);
  // Lower case is refused rather than folded, so the check for names saved twice can compare
  // bytes.
  if (!IsValidName(name) || AsciiUpper(name) != name) {
    why = "bad name";
    return false;
  }
  // In "ZTM L .T." the first blank is at 3, the type at 4, the second blank at 5 and the value
  // starts at 6. A line that ends right after the second blank passes here with an empty value,
  // which each value parser then refuses.
  if (line.size() < blank + 3 || line[blank + 2] != ' ') {
    why = "no value";
    return false;
  }
  var.first = std::string(name);
  return ParseValue(line[blank + 1], line.substr(blank + 3), var.second, why);
}

// "END" and a count in digits. A variable named END cannot be mistaken for it: its line has a
// type letter after the name.
bool IsEndLine(std::string_view line) {
  if (!line.starts_with("END ") || line.size() == 4) return false;
  for (char c : line.substr(4)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Starts from a fresh result, so variables parsed before the bad line are dropped and `vars` is
// empty whenever `ok` is false.
ParsedSettings Refused(size_t line_number, std::string_view why) {
  ParsedSettings result;
  result.error = "line " + std::to_string(line_number) + ": " + std::string(why);
  return result;
}

// Pattern "Z*" matches every name that begins with Z; any other pattern one name exactly.
bool MatchesPattern(std::string_view upper_name, std::string_view upper_pattern) {
  // The pattern "*" alone leaves an empty prefix and so matches every name.
  if (!upper_pattern.empty() && upper_pattern.back() == '*') {
    return upper_name.starts_with(upper_pattern.substr(0, upper_pattern.size() - 1));
  }
  return upper_name == upper_pattern;
}

// Reads the whole file; 0 on success, else the errno of the failing step. A file larger than a
// settings file can be is read only far enough to tell.
int ReadWholeFile(const std::string& path, std::string& out) {
  // A FIFO or a device under the name would hold the read up, or run on for ever.
  UniqueFd fd(OpenRegularFileForReading(path));
  if (!fd.valid()) return errno;
  out.clear();
  char buf[8192];
  // Reading stops once the limit is passed, at most one buffer beyond it. The result is still 0;
  // ParseSettingsFile refuses the oversized text.
  while (out.size() <= kMaxSettingsFileBytes) {
    const ssize_t n = file_ops::Read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

std::string FormatSettingsFile(const std::vector<SavedVariable>& vars) {
  std::string out;
  out += kSettingsHeader;
  out += '\n';
  for (const auto& [name, value] : vars) {
    out += name;
    out += ' ';
    out += TypeLetter(value);
    out += ' ';
    // The case numbers follow the order of the alternatives in Value: text, number, logical, date.
    // If that order changes, these cases must change with it, or std::get throws.
    switch (value.index()) {
      case 0:
        AppendQuoted(out, std::get<std::string>(value));
        break;
      case 1:
        out += NumberText(std::get<double>(value));
        break;
      case 2:
        out += std::get<bool>(value) ? ".T." : ".F.";
        break;
      case 3: {
        const Date date = std::get<Date>(value);
        out += date.blank() ? std::string("BLANK") : date.Dtos();
        break;
      }
    }
    out += '\n';
  }
  out += "END ";
  out += std::to_string(vars.size());
  out += '\n';
  return out;
}

ParsedSettings ParseSettingsFile(std::string_view bytes) {
  if (bytes.size() > kMaxSettingsFileBytes) return Refused(1, "file too large");
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) {
      return Refused(lines.size() + 1, "line without its end (file cut short)");
    }
    std::string_view line = bytes.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = lf + 1;
  }
  if (lines.empty() || lines.front() != kSettingsHeader) {
    return Refused(1, "not a settings file");
  }
  ParsedSettings result;
  // Holds views into `bytes`, which stays put during the parse. Views into `var.first` would not
  // do, because `var` is moved into the result.
  std::set<std::string_view> seen;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (IsEndLine(line)) {
      if (i + 1 != lines.size()) return Refused(i + 1, "lines after END");
      const std::string_view count = line.substr(4);
      size_t n = 0;
      const auto parsed = std::from_chars(count.data(), count.data() + count.size(), n);
      // from_chars reports a count too large for size_t. A leading zero is refused, so "05" fails
      // where "5" passes, while a single "0" is right for a file without variables.
      if (parsed.ec != std::errc() || (count.size() > 1 && count.front() == '0') ||
          n != result.vars.size()) {
        return Refused(i + 1, "variable count does not match");
      }
      result.ok = true;
      return result;
    }
    SavedVariable var;
    std::string why;
    if (!ParseVariable(line, var, why)) return Refused(i + 1, why);
    if (!seen.insert(line.substr(0, var.first.size())).second) {
      return Refused(i + 1, "name saved twice");
    }
    result.vars.push_back(std::move(var));
  }
  return Refused(lines.size() + 1, "no END line (file cut short)");
}

namespace {

// Where a settings file lies for one attempt, and the name its failures carry.
using PathOf = std::function<std::string()>;

bool Save(Memvars& vars, const PathOf& path, const std::string& name, std::string_view pattern,
          SourceLocation where) {
  const std::string upper_pattern = AsciiUpper(pattern);
  std::vector<SavedVariable> chosen;
  for (const auto& [var, value] : vars.all()) {
    if (MatchesPattern(var, upper_pattern)) chosen.emplace_back(var, value);
  }
  // Formatted once before the loop, so each retry writes the same values even if the handler
  // changes variables in between.
  const std::string bytes = FormatSettingsFile(chosen);
  for (;;) {
    const std::string file = path();
    const int err = ReplaceFileAtomically(file, bytes);
    if (err == 0) return true;
    if (!vars.failures().ReportOpen("SAVE", name, OpenError(file, err), where)) return false;
  }
}

// Each attempt resolves the path and reads the file afresh, so a file repaired or replaced while
// the handler runs can succeed on the next round.
bool Restore(Memvars& vars, const PathOf& path, const std::string& name, SourceLocation where) {
  for (;;) {
    const std::string file = path();
    std::string bytes;
    int err = ReadWholeFile(file, bytes);
    if (err == 0) {
      ParsedSettings parsed = ParseSettingsFile(bytes);
      if (parsed.ok) {
        for (auto& [var, value] : parsed.vars) vars.Set(var, std::move(value));
        return true;
      }
      err = EBADMSG;  // reported as DOS error 13, invalid data
    }
    if (!vars.failures().ReportOpen("RESTORE", name, OpenError(file, err), where)) return false;
  }
}

}  // namespace

bool SaveSettings(Memvars& vars, const std::string& file, std::string_view pattern,
                  SourceLocation where) {
  // The lambda may hold `file` by reference because Save calls it only before returning. The same
  // holds for the other three callers.
  return Save(
      vars, [&file] { return file; }, file, pattern, where);
}

bool RestoreSettings(Memvars& vars, const std::string& file, SourceLocation where) {
  return Restore(
      vars, [&file] { return file; }, file, where);
}

bool SaveSettings(Memvars& vars, const FileSystem& files, std::string_view name,
                  std::string_view pattern, SourceLocation where) {
  return Save(
      vars, [&] { return files.Resolve(name); }, std::string(name), pattern, where);
}

bool RestoreSettings(Memvars& vars, const FileSystem& files, std::string_view name,
                     SourceLocation where) {
  return Restore(
      vars, [&] { return files.Resolve(name); }, std::string(name), where);
}

}  // namespace tallimar
