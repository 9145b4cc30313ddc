// The files service: DOS-style names resolved to Linux paths, looked up without regard to case.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>

namespace tallimar {

// Resolves the names the program uses, as a DOS program wrote them, to Linux paths.
//
// - "\" and "/" both separate directories.
// - A drive letter ("C:") maps to a directory named by the drives setting, written as
//   "C=/home/me/dos;D=/mnt/d" (the environment variable TALLIMAR_DRIVES by default). "C:\X" is X
//   under that directory, and so is "C:X": no drive keeps a current directory of its own. A
//   letter the setting does not name is the current drive.
// - On the current drive a name that starts with a separator starts at the Linux root "/", so
//   "\home\me\telix" and "/home/me/telix" name the same directory; any other name starts in the
//   current directory.
// - Names are code page 437 text, as the program types and stores them; each component is
//   turned into the file system's UTF-8 before it is looked up ("caf\x82" finds "café"), so a
//   directory with letters beyond ASCII is found, and a new file gets its UTF-8 name. (A drive's
//   directory and the current directory are Linux paths already and stay as they are.)
// - Every component is looked up without regard to letter case (a to z): an entry whose name is
//   spelled exactly as typed wins, else the first entry, in byte order, that matches without
//   regard to case. A component that matches nothing keeps the spelling typed, so a new file gets
//   the name as the program wrote it.
class FileSystem {
 public:
  // `drives` in the form above; `current_dir` empty means the process's working directory.
  explicit FileSystem(std::string_view drives = DrivesFromEnvironment(),
                      std::string current_dir = {});

  // The value of TALLIMAR_DRIVES, or "" when it is not set.
  static std::string DrivesFromEnvironment();

  // The Linux path for a DOS-style name. Relative when it lies in the process's working
  // directory and no current directory was given.
  std::string Resolve(std::string_view dos_path) const;
  // The same Linux path made absolute, for telling the user where a name leads: the working
  // directory (or the current directory given) in front of a relative one, "." and ".." steps
  // taken out, no separator at the end but the root's.
  std::string ResolveAbsolute(std::string_view dos_path) const;
  // The drive letter, in upper case, that `dos_path` starts with ("C:\TELIX" gives 'C') when the
  // drives setting does not map it; 0 when it starts with no letter or with a mapped one. Such a
  // letter is the current drive, so "C:\TELIX" is "/TELIX".
  char UnmappedDrive(std::string_view dos_path) const;

  // True when an entry stands under the name and is not a directory: a file, or anything else
  // that is there, a name that cannot be resolved included (a symbolic link in a loop or to a
  // disk that is not mounted, a directory that may not be searched). Such a name is never taken
  // as missing, so nothing new is made in its place: opening it fails and says why.
  bool Exists(std::string_view name) const;
  // True when an entry of any kind stands under the name, a directory and a name that cannot be
  // resolved included.
  bool EntryExists(std::string_view name) const;
  // Removes the file. False when it could not be removed; callers may ignore the result.
  bool Erase(std::string_view name);
  // Renames a file. Refused (false) when `to` names another existing file, as DOS refuses it;
  // a name that differs only in letter case renames the file to the spelling typed.
  bool Rename(std::string_view from, std::string_view to);

  const std::string& current_dir() const { return current_dir_; }

 private:
  std::string LookUp(std::string base, std::string_view rest) const;

  std::map<char, std::string> drives_;  // upper-case letter -> directory
  std::string current_dir_;
};

// True when the last component of a DOS-style name has no extension (no ".").
bool HasNoExtension(std::string_view dos_path);
// The name with `extension` (".DBF") added when it has none.
std::string WithDefaultExtension(std::string_view dos_path, std::string_view extension);
// The last component of a DOS-style name without its extension: "C:\TM\FLDWN.SID" -> "FLDWN".
std::string BaseName(std::string_view dos_path);

// Opens the Linux path `path` for reading when it is a regular file (a symbolic link to one
// counts). Never waits: a FIFO without a writer or a terminal does not hold the open up, and
// anything that is not a regular file is refused. Returns the descriptor; -1 with errno set
// when the open failed, or -1 with errno EINVAL and *kind saying what stands there ("a
// directory", "a FIFO", "a device", "a socket") when it is not a regular file.
int OpenRegularFileForReading(const std::string& path, std::string* kind = nullptr);

// Opens the Linux path `path` as one of the program's own files (its tables, index, settings,
// journal, report and printer file), with `flags` (O_RDWR, O_WRONLY | O_APPEND | O_CREAT, ...;
// `mode` for a file created). Never waits: O_NONBLOCK is added, so a FIFO without a writer or
// a terminal does not hold the open up, and what stands there is taken only when it is a
// regular file (a symbolic link to one counts unless `flags` holds O_NOFOLLOW). Returns the
// descriptor; -1 with errno set when the open failed, or -1 with errno EISDIR for a directory
// and EINVAL for anything else that is no regular file, *kind saying what stands there ("a
// directory", "a FIFO", "a device", "a socket").
int OpenOwnFile(const std::string& path, int flags, std::string* kind = nullptr,
                mode_t mode = 0666);

// Looks at what stands under the Linux path `path`, the name of one of the program's own files,
// without opening it: 0 when it is a regular file (a symbolic link to one counts) or when
// nothing stands there (*missing is then set, when given); otherwise the errno that opening it
// as an own file gives: EISDIR for a directory, EINVAL for a FIFO, a device or a socket, and for
// a name that exists but cannot be resolved (a symbolic link in a loop, or to a file on a disk
// that is not mounted) the error of resolving it (ELOOP, ENOENT, EACCES, EIO).
int CheckOwnFileName(const std::string& path, bool* missing = nullptr);

// The errno to report for an open of the Linux path `path` that failed with `err`: ENOENT
// becomes ENOTDIR when the directory that would hold the file does not exist, so that a missing
// directory is told apart from a missing file (DOS error 3, path not found, instead of 2).
int OpenError(const std::string& path, int err);

}  // namespace tallimar
