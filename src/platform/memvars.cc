#include "platform/memvars.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "platform/files.h"
#include "platform/settings_file.h"

namespace tallimar {
namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Pattern "Z*" matches every name that begins with Z; any other pattern one name exactly.
bool MatchesPattern(std::string_view upper_name, std::string_view upper_pattern) {
  if (!upper_pattern.empty() && upper_pattern.back() == '*') {
    return upper_name.starts_with(upper_pattern.substr(0, upper_pattern.size() - 1));
  }
  return upper_name == upper_pattern;
}

// Closes a descriptor on every path out of a file step.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result (a delayed write error shows up here).
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Reads the whole file; 0 on success, else the errno of the failing step. A file larger than a
// settings file can be is read only far enough to tell.
int ReadWholeFile(const std::string& path, std::string& out) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  out.clear();
  char buf[8192];
  while (out.size() <= kMaxSettingsFileBytes) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return 0;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes `bytes` to `path` so that the file is either the old one or the whole new one: a
// temporary file beside it, synced, then renamed over it, then the directory synced. 0 on
// success, else the errno of the failing step (the temporary file is then removed).
int ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string temp = path + ".tmp";
  int err = 0;
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return errno;
    size_t done = 0;
    while (done < bytes.size() && err == 0) {
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno != EINTR) err = errno;
      } else {
        done += static_cast<size_t>(n);
      }
    }
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (fd.Close() != 0 && err == 0) err = errno;
  }
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return err;
  }
  // The rename itself reaches the disk with the directory; a failure here leaves a whole file
  // either way, so it is not reported.
  Fd dir(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return 0;
}

}  // namespace

char TypeLetter(const Value& value) {
  // Indexed by the position of the type in Value, so the order must match the variant's;
  // OperandText depends on the same order.
  static constexpr char kLetters[] = {'C', 'N', 'L', 'D'};
  return kLetters[value.index()];
}

std::string OperandText(const Value& value) {
  switch (value.index()) {
    case 0:
      return std::get<std::string>(value);
    case 1: {
      char buf[64];
      // Without a format or precision this writes the shortest digits that read back as the same
      // double, so 5.0 gives "5". No terminator is written, so the length comes from the returned
      // pointer.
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

std::string UpperName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

void Memvars::Set(std::string_view name, Value value) {
  if (!IsValidName(name)) throw std::invalid_argument("bad variable name: " + std::string(name));
  vars_.insert_or_assign(UpperName(name), std::move(value));
}

const Value* Memvars::Find(std::string_view name) const {
  const auto it = vars_.find(UpperName(name));
  return it == vars_.end() ? nullptr : &it->second;
}

bool Memvars::Release(std::string_view name) { return vars_.erase(UpperName(name)) > 0; }

const Value& Memvars::Require(std::string_view name, SourceLocation where) {
  const Value* value = Find(name);
  if (value == nullptr) failures_.ReportUndefined(UpperName(name), where);
  return *value;
}

void Memvars::Mismatch(const Value& value, SourceLocation where) {
  failures_.ReportExpr("type mismatch", "_1", {OperandText(value)}, where);
}

std::string Memvars::GetText(std::string_view name, SourceLocation where) {
  const Value& value = Require(name, where);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  // Mismatch is declared noreturn, which is why no value is returned here.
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

bool Memvars::Save(const std::string& file, std::string_view pattern, SourceLocation where) {
  const std::string upper_pattern = UpperName(pattern);
  std::vector<SavedVariable> chosen;
  for (const auto& [name, value] : vars_) {
    if (MatchesPattern(name, upper_pattern)) chosen.emplace_back(name, value);
  }
  const std::string bytes = FormatSettingsFile(chosen);
  for (;;) {
    const int err = ReplaceFileAtomically(file, bytes);
    if (err == 0) return true;
    if (!failures_.ReportOpen("SAVE", file, OpenError(file, err), where)) return false;
  }
}

bool Memvars::Restore(const std::string& file, SourceLocation where) {
  for (;;) {
    std::string bytes;
    int err = ReadWholeFile(file, bytes);
    if (err == 0) {
      ParsedSettings parsed = ParseSettingsFile(bytes);
      if (parsed.ok) {
        for (auto& [name, value] : parsed.vars) vars_.insert_or_assign(name, std::move(value));
        return true;
      }
      err = EBADMSG;  // reported as DOS error 13, invalid data
    }
    if (!failures_.ReportOpen("RESTORE", file, OpenError(file, err), where)) return false;
  }
}

}  // namespace tallimar
