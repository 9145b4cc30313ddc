// The report file: a text file in the current directory that receives console output while
// report-file output is on.
//
// The name the user gave is a code page 437 name of the DOS kind ("REPORT.LST", "REPORT." for a
// file without extension). It can only ever name a file in the report directory (the current
// directory): a name that is empty, ".", "..", or holds "/", "\" or a NUL byte is refused, so
// no name reaches another directory or a parent. An existing entry whose name equals it without
// regard to letter case (a to z) is replaced: the entry is removed first and a new file made,
// so a symbolic link or a second hard link of that name never leads the writes elsewhere. A
// directory, a FIFO, a device or a socket of that name is not replaced: the creation fails
// (EISDIR, EINVAL).
//
// Names can also be refused by the caller (RefuseNames), such as the program's own files; they
// are compared with the disk name without regard to letter case.
//
// Creation failures go to the open-failure handler (FailureDispatch::ReportOpen with the
// statement "SET ALTERNATE" and the name as given), retried while it asks; a refused name is
// reported the same way, as access denied. A write that fails (disk full, file too large, I/O
// error) goes to FailureDispatch::ReportMisc("write error NAME (DOS error)", "SET ALTERNATE")
// with the line of the call that wrote (Off, Close, or the console output that filled the
// buffer), which ends the program; bytes already written stay in the file, and the destructor still
// closes it with its end-of-file byte where the disk allows.
//
// Bytes are kept in a buffer and written in large writes, when the buffer fills and at output
// off and close, so the file holds everything written so far whenever output is off.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "console/text_screen.h"

namespace tallimar {

// The file name on disk for a report name: the name as UTF-8, without the one "." that ends a
// name without extension. nullopt for a name that is refused (see above).
std::optional<std::string> ReportFileDiskName(std::string_view name);

// True when creating the report file `name` in `directory` would replace a file: an entry that
// equals its disk name without regard to letter case and is not a directory.
bool ReportFileExists(std::string_view name, const std::string& directory = ".");

class ReportFile : public ConsoleTee {
 public:
  static constexpr unsigned char kEndOfFile = 26;
  static constexpr size_t kBufferSize = 64 * 1024;

  // `directory` is where names are created; the program always uses the current directory.
  explicit ReportFile(FailureDispatch& failures, std::string directory = ".");
  // Closes the file as Close() does, but reports nothing: the program may be ending.
  ~ReportFile() override;
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Names that Create refuses, as access denied, besides those that leave the directory.
  void RefuseNames(std::vector<std::string> names) { refused_ = std::move(names); }

  // Creates the report file `name`, replacing a file of that name (closing a file this object
  // still had open first). Returns false when the name was refused or the creation failed and
  // the handler did not ask for a retry; nothing is written then.
  bool Create(std::string_view name, SourceLocation where = SourceLocation::current());
  // Report-file output on and off: the console output of `screen` is teed into the file while
  // on. Off writes every pending byte.
  void On(Screen& screen);
  void Off(SourceLocation where = SourceLocation::current());
  bool on() const { return screen_ != nullptr; }
  // Output off, then the end-of-file byte, then the file is closed. Nothing when not open.
  void Close(SourceLocation where = SourceLocation::current());
  bool is_open() const { return fd_ >= 0; }
  // The name the file has on disk (the entry that was replaced keeps its spelling).
  const std::string& disk_name() const { return disk_name_; }

  void ConsoleBytes(std::string_view bytes, SourceLocation where) override;

 private:
  // Writes the pending bytes; a failure goes to the handler when `report` (naming the line
  // `where`), else they are dropped. Returns true when every byte was written.
  bool WritePending(bool report, SourceLocation where);
  // Opens the file once; returns false with errno set.
  bool TryCreate(const std::string& disk_name);

  FailureDispatch& failures_;
  Screen* screen_ = nullptr;  // the screen teed while output is on
  std::string directory_;
  std::vector<std::string> refused_;
  std::string name_;       // as given, for failure reports
  std::string disk_name_;  // as created
  int fd_ = -1;
  bool eof_queued_ = false;  // the end-of-file byte is already in buffer_
  std::string buffer_;
};

}  // namespace tallimar
