// Where a batch command writes its data: standard output, or a file that appears whole or not
// at all.
#pragma once

#include <string>
#include <string_view>

#include "commands/batch.h"
#include "disk/durable_file.h"

namespace tallimar {

// Output for `target`. For a file, the bytes go to a temporary file beside it ("NAME.tmpXXXXXX"),
// which Commit syncs and renames into place; a run that ends before (a failure, a kill) leaves
// the target as it was and removes the temporary file where it can. The target is checked
// before anything is written: one of the program's own files (the tables, the index, the
// settings, the journal, the logs and their archives in the log directory) is never taken, an
// entry that is not a regular file neither, and an existing file only with `force`. A refusal
// or a failed write ends the run with kExitFailure and a line naming the file and the reason.
class BatchOutput {
 public:
  static constexpr size_t kBufferSize = 64 * 1024;

  BatchOutput(BatchRun& run, const OutputTarget& target);
  ~BatchOutput();
  BatchOutput(const BatchOutput&) = delete;
  BatchOutput& operator=(const BatchOutput&) = delete;

  // The buffer that Write and the caller fill; Drain writes it out once it holds a block.
  std::string& buffer() { return buffer_; }
  void Drain() {
    if (buffer_.size() >= kBufferSize) Flush();
  }
  void Write(std::string_view bytes) {
    buffer_.append(bytes);
    Drain();
  }
  // Every byte written out, then for a file the sync and the rename into place.
  void Commit();

 private:
  void Flush();
  [[noreturn]] void Failed(int err);

  BatchRun& run_;
  std::string target_;  // empty: standard output
  std::string shown_;   // the name in messages
  bool force_ = false;
  std::string temporary_;
  UniqueFd fd_;
  std::string buffer_;
  bool committed_ = false;
};

}  // namespace tallimar
