/*
 * Turns errno values into DOS error numbers and sends failures to the program's handlers. The
 * Report functions each fill in a Failure and pass it to Dispatch, which adds the procedure, line,
 * contexts and error flags before choosing a handler. Only open and print failures can come back
 * to the caller, with the handler's retry answer; the other classes leave by an exception,
 * normally ProgramQuit.
 */
#include "base/failure.h"

#include <cerrno>

namespace tallimar {

// Several errno values share one DOS number, so the result cannot be mapped back. Zero stays 0 and
// an unlisted value becomes 31.
int DosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case ENAMETOOLONG:
      return 3;
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return 5;
    case EWOULDBLOCK:
      return 5;  // a file locked by another program: DOS refuses it as in use
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    case EINVAL:
      return 12;
    case EBADMSG:
      return 13;  // invalid data: a file whose contents are damaged
    case ENODEV:
    case ENXIO:
      return 15;
    case EXDEV:
      return 17;
    case EBUSY:
      return 32;  // sharing violation
    case ENOSPC:
      return 39;  // disk full
    case EEXIST:
      return 80;
    default:
      return 31;  // general failure
  }
}

std::string FailureDispatch::WriteError(const std::string& file, int err) {
  // EIO has no case of its own in the table, so an `err` of 0 is reported as 31 and not as 0,
  // which would read as success.
  dos_error_ = DosErrorFromErrno(err != 0 ? err : EIO);
  return "write error " + file + " (" + std::to_string(dos_error_) + ")";
}

// The stack holds bare pointers, so a pushed name must outlive its scope; the result is a copy.
std::string FailureDispatch::CurrentProc() const {
  return procs_.empty() ? std::string("<startup>") : std::string(procs_.back());
}

bool FailureDispatch::Dispatch(Failure failure, SourceLocation where) {
  // Indexed by the value of Evaluating, so the order here must match the enum.
  static constexpr const char* kContextNames[] = {
      "relation", "filter", "VALID", "index key", ".LBL", ".FRM", "macro", "LOCATE", "???"};
  std::string in;
  for (size_t i = 0; i < contexts_.size(); ++i) {
    // The counts are nesting depths: a context entered twice is named once. With a filter and a
    // macro in force, "type mismatch" becomes "type mismatch (in filter, macro)", whatever the
    // order of entry.
    if (contexts_[i] <= 0) continue;
    in += in.empty() ? " (in " : ", ";
    in += kContextNames[i];
  }
  if (!in.empty()) failure.info += in + ")";
  failure.proc = CurrentProc();
  failure.line = static_cast<int>(where.line());
  failure.dos_error = dos_error_;
  failure.net_error = net_error_;
  // Stored before any handler runs, because a handler may leave by throwing.
  last_ = failure;
  if (in_handler_) {
    // A failure while a handler runs reaches no handler: the platform ends the program.
    Failure multiple = failure;
    multiple.cls = FailureClass::kMisc;
    multiple.info = "multiple errors";
    last_ = multiple;
    throw ProgramQuit(1);
  }
  if (handlers_ == nullptr) throw ProgramQuit(1);
  // Clears the flag on a throw as well as on a return, so a later failure is not taken for a
  // nested one.
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(in_handler_);
  switch (failure.cls) {
    case FailureClass::kOpen:
      return handlers_->Open(failure);
    case FailureClass::kPrint:
      return handlers_->Print(failure);
    default:
      handlers_->Fatal(failure);
  }
  throw ProgramQuit(1);  // a fatal handler that returned: the platform ends the program
}

bool FailureDispatch::ReportOpen(const std::string& model, const std::string& file, int err,
                                 SourceLocation where) {
  dos_error_ = DosErrorFromErrno(err);
  Failure f;
  f.cls = FailureClass::kOpen;
  f.info = "open error";
  f.model = model;
  f.args = {file};
  return Dispatch(std::move(f), where);
}

bool FailureDispatch::ReportPrint(const std::string& detail, const std::string& note,
                                  SourceLocation where) {
  Failure f;
  f.cls = FailureClass::kPrint;
  // An empty detail still takes the first place when there is a note, which keeps the note as _2.
  if (!detail.empty() || !note.empty()) f.args = {detail};
  if (!note.empty()) f.args.push_back(note);
  return Dispatch(std::move(f), where);
}

void FailureDispatch::ReportDb(const std::string& info, SourceLocation where) {
  Failure f;
  f.cls = FailureClass::kDb;
  f.info = info;
  Dispatch(std::move(f), where);
  // Keeps the [[noreturn]] promise, as Dispatch is declared to return a bool.
  throw ProgramQuit(1);
}

void FailureDispatch::ReportUndefined(const std::string& name, SourceLocation where) {
  Failure f;
  f.cls = FailureClass::kUndef;
  f.info = "undefined identifier";
  f.model = "_1";
  f.args = {name};
  Dispatch(std::move(f), where);
  throw ProgramQuit(1);
}

void FailureDispatch::ReportExpr(const std::string& info, const std::string& model,
                                 std::vector<std::string> operands, SourceLocation where) {
  Failure f;
  f.cls = FailureClass::kExpr;
  f.info = info;
  f.model = model;
  f.args = std::move(operands);
  Dispatch(std::move(f), where);
  throw ProgramQuit(1);
}

void FailureDispatch::ReportMisc(const std::string& info, const std::string& model,
                                 SourceLocation where) {
  Failure f;
  f.cls = FailureClass::kMisc;
  f.info = info;
  f.model = model;
  Dispatch(std::move(f), where);
  throw ProgramQuit(1);
}

}  // namespace tallimar
