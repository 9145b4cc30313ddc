/*
 * Turns DOS-style names into Linux paths and does the lookups, renames and guarded opens that rest
 * on them. FileSystem fills its drive table once, in the constructor; Resolve picks a base
 * directory and LookUp walks the components below it against what is on disk at that moment. The
 * FileSystem methods that touch files start from Resolve, while the open and check functions at
 * the end take finished Linux paths. Both open functions pass their descriptor through
 * KeepIfRegular. Opens, renames and removals go through file_ops; stat, lstat and directory reads
 * call the system directly.
 */
#include "disk/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/ascii_case.h"
#include "base/cp437.h"
#include "disk/file_ops.h"
#include "base/trim.h"

namespace tallimar {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Join(const std::string& dir, std::string_view name) {
  // An empty `dir` stands for the working directory, so the result stays relative instead of
  // starting at the root.
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

bool LinkExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as an exact match.
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` that matches `name` without regard to case; "" when none does.
std::string FindNoCase(const std::string& dir, std::string_view name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  // A directory that cannot be read gives the same answer as one without a match.
  if (d == nullptr) return {};
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (!SameIgnoringCase(entry, name)) continue;
    // readdir promises no order, so the smallest name in bytes is kept: of "Readme" and "README"
    // the second wins, whichever is read first.
    if (best.empty() || entry < best) best = entry;
  }
  closedir(d);
  return best;
}

// Index where the last component of a DOS-style name starts.
size_t LastComponentStart(std::string_view path) {
  size_t start = 0;
  // The drive prefix ends like a separator: "C:X" gives 2, "C:\TM\A.DBF" gives 6. A name ending in
  // a separator gives its size, an empty last component.
  if (path.size() >= 2 && path[1] == ':') start = 2;
  for (size_t i = start; i < path.size(); ++i) {
    if (IsSeparator(path[i])) start = i + 1;
  }
  return start;
}

// True when something stands under `path` although it cannot be followed to a file: a symbolic
// link to nothing or in a loop, or a name whose resolution fails for another reason than that
// nothing of that name is there.
bool StandsUnresolved(const std::string& path, int stat_errno) {
  // ENOENT and ENOTDIR alone may mean that nothing is there. A dangling link also gives ENOENT,
  // and lstat tells the two apart.
  if (stat_errno != ENOENT && stat_errno != ENOTDIR) return true;
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// What stands there when it is no regular file, in words.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

FileSystem::FileSystem(std::string_view drives, std::string current_dir)
    : current_dir_(std::move(current_dir)) {
  while (!drives.empty()) {
    size_t end = drives.find(';');
    std::string_view entry = Trim(drives.substr(0, end));
    drives = end == std::string_view::npos ? std::string_view() : drives.substr(end + 1);
    size_t eq = entry.find('=');
    // Malformed entries are skipped without a word. The first "=" splits the entry, so a directory
    // may contain "=" but not ";".
    if (eq == std::string_view::npos) continue;
    std::string_view letter = Trim(entry.substr(0, eq));
    if (!letter.empty() && letter.back() == ':') letter.remove_suffix(1);
    std::string_view dir = Trim(entry.substr(eq + 1));
    // A letter part that is not exactly one character becomes 0, which the range test below
    // rejects.
    char c = letter.size() == 1 ? AsciiUpper(letter[0]) : 0;
    if (c < 'A' || c > 'Z' || dir.empty()) continue;
    // Copied, because `drives` may view a temporary string, as with the default argument. A letter
    // named twice keeps its last directory.
    drives_[c] = std::string(dir);
  }
}

std::string FileSystem::DrivesFromEnvironment() {
  const char* value = std::getenv("TALLIMAR_DRIVES");
  return value == nullptr ? std::string() : std::string(value);
}

std::string FileSystem::LookUp(std::string base, std::string_view rest) const {
  std::string path = std::move(base);
  bool missing = false;  // a component matched nothing: the rest is kept as typed
  while (!rest.empty()) {
    size_t i = 0;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    // The program's names are code page 437; the file system's are UTF-8.
    const std::string name = Cp437NameToUtf8(rest.substr(0, i));
    // Takes the separator along with the component; a doubled or leading separator then yields an
    // empty component, which is skipped.
    rest.remove_prefix(i < rest.size() ? i + 1 : i);
    if (name.empty() || name == ".") continue;
    // ".." is appended rather than collapsed, so the kernel resolves it through symbolic links.
    // Below a missing component no lookup could match.
    if (name == ".." || missing) {
      path = Join(path, name);
      continue;
    }
    std::string exact = Join(path, name);
    if (LinkExists(exact.empty() ? "." : exact)) {
      path = std::move(exact);
      continue;
    }
    std::string found = FindNoCase(path, name);
    if (found.empty()) {
      missing = true;
      path = std::move(exact);
    } else {
      path = Join(path, found);
    }
  }
  // Reached with an empty base and nothing appended, as for "" or "."; an empty string would not
  // open as a path.
  if (path.empty()) return current_dir_.empty() ? std::string(".") : current_dir_;
  return path;
}

std::string FileSystem::Resolve(std::string_view dos_path) const {
  std::string_view rest = dos_path;
  std::string base = current_dir_;
  bool mapped = false;
  if (rest.size() >= 2 && rest[1] == ':' && AsciiUpper(rest[0]) >= 'A' &&
      AsciiUpper(rest[0]) <= 'Z') {
    auto it = drives_.find(AsciiUpper(rest[0]));
    // The prefix goes even when the letter is unmapped. With C=/dos, "C:\TM" leads to /dos/TM;
    // without it, to /TM.
    rest.remove_prefix(2);
    if (it != drives_.end()) {
      base = it->second;
      mapped = true;
    }
  }
  if (!mapped && !rest.empty() && IsSeparator(rest.front())) base.assign(1, '/');
  return LookUp(std::move(base), rest);
}

std::string FileSystem::ResolveAbsolute(std::string_view dos_path) const {
  std::filesystem::path path(Resolve(dos_path));
  if (path.is_relative()) {
    // With this argument current_path reports failure instead of throwing; the result then stays
    // relative.
    std::error_code ignored;
    const std::filesystem::path base = current_dir_.empty() ? std::filesystem::current_path(ignored)
                                                            : std::filesystem::path(current_dir_);
    path = base / path;
  }
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

char FileSystem::UnmappedDrive(std::string_view dos_path) const {
  if (dos_path.size() < 2 || dos_path[1] != ':') return 0;
  const char letter = AsciiUpper(dos_path[0]);
  if (letter < 'A' || letter > 'Z' || drives_.count(letter) != 0) return 0;
  return letter;
}

bool FileSystem::Exists(std::string_view name) const {
  const std::string path = Resolve(name);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
  // errno must still be the one from stat, so no call may come between.
  return StandsUnresolved(path, errno);
}

bool FileSystem::EntryExists(std::string_view name) const {
  const std::string path = Resolve(name);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return true;
  return StandsUnresolved(path, errno);
}

bool FileSystem::Erase(std::string_view name) {
  return file_ops::Unlink(Resolve(name).c_str()) == 0;
}

bool FileSystem::Rename(std::string_view from, std::string_view to) {
  std::string source = Resolve(from);
  struct stat from_st;
  if (stat(source.c_str(), &from_st) != 0) return false;
  std::string target = Resolve(to);
  struct stat to_st;
  if (stat(target.c_str(), &to_st) == 0) {
    // rename(2) would silently replace another file, hence the refusal. Device and inode are
    // compared because "readme.txt" also resolves to an existing README.TXT.
    if (to_st.st_dev != from_st.st_dev || to_st.st_ino != from_st.st_ino) return false;
    // The same file under another spelling: take the spelling typed for the last component.
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    target = dir + std::string(to.substr(LastComponentStart(to)));
    if (target == source) return true;
  }
  return file_ops::Rename(source.c_str(), target.c_str()) == 0;
}

bool HasNoExtension(std::string_view dos_path) {
  // Dots in directories do not count: "A.B\C" has no extension, while "DATA." has one.
  return dos_path.substr(LastComponentStart(dos_path)).find('.') == std::string_view::npos;
}

std::string WithDefaultExtension(std::string_view dos_path, std::string_view extension) {
  std::string name(dos_path);
  if (HasNoExtension(dos_path)) name += extension;
  return name;
}

std::string BaseName(std::string_view dos_path) {
  std::string_view last = dos_path.substr(LastComponentStart(dos_path));
  // Cuts at the first dot, so "A.B.C" gives "A".
  size_t dot = last.find('.');
  std::string base(last.substr(0, dot));
  for (char& c : base) c = AsciiUpper(c);
  return base;
}

namespace {

// `fd` when it is open on a regular file; else -1, the descriptor closed, `kind` (when given)
// saying what stands there and errno set: `directory_errno` for a directory, EINVAL for anything
// else.
int KeepIfRegular(int fd, std::string* kind, int directory_errno) {
  struct stat st;
  // Asks the descriptor, not the path, so the answer holds for the very file opened even if the
  // name changes meanwhile.
  if (fstat(fd, &st) != 0) {
    // close may overwrite errno.
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  if (S_ISREG(st.st_mode)) return fd;
  close(fd);
  if (kind != nullptr) *kind = KindOf(st.st_mode);
  errno = S_ISDIR(st.st_mode) ? directory_errno : EINVAL;
  return -1;
}

}  // namespace

int OpenOwnFile(const std::string& path, int flags, std::string* kind, mode_t mode) {
  // O_NONBLOCK makes a write-only open of a FIFO without a reader fail with ENXIO, which
  // ReplaceFileAtomically relies on. O_CLOEXEC keeps the descriptor out of programs started by
  // exec.
  const int fd = file_ops::Open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    // A symbolic link met with O_NOFOLLOW, or a directory opened for writing.
    if (kind != nullptr && errno == EISDIR) *kind = KindOf(S_IFDIR);
    return -1;
  }
  // A directory opens fine with O_RDONLY; passing EISDIR gives it the same errno as an open for
  // writing.
  return KeepIfRegular(fd, kind, EISDIR);
}

int CheckOwnFileName(const std::string& path, bool* missing) {
  if (missing != nullptr) *missing = false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  // Saved before the lstat in StandsUnresolved can change it.
  const int err = errno;
  if (!StandsUnresolved(path, err)) {
    if (missing != nullptr) *missing = true;
    return 0;
  }
  // For a dangling link this is ENOENT, whereas a name with nothing under it has already returned
  // 0.
  return err;
}

int OpenRegularFileForReading(const std::string& path, std::string* kind) {
  const int fd = file_ops::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  return KeepIfRegular(fd, kind, EINVAL);
}

int OpenError(const std::string& path, int err) {
  if (err != ENOENT) return err;
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return err;  // in the current directory
  const std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat st;
  // The directory is there, so only the file is missing. For "/a/b/X" without /a/b, the result is
  // ENOTDIR.
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return err;
  return ENOTDIR;
}

}  // namespace tallimar
