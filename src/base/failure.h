// How the platform's operations report failures, and how the program ends.
//
// Every platform operation that can fail (opening or creating a file, a refusal of the record
// store, a printer write, an undefined name, a value of the wrong type) hands the failure to a
// FailureHandlers object that the program wires in. The handlers decide: an open or a printer
// failure may be retried, every other class ends the program by throwing ProgramQuit, which
// unwinds through the destructors that close tables, flush the printer and close the report file.
#pragma once

#include <array>
#include <exception>
#include <string>
#include <vector>

namespace tallimar {

// The source line of a call, taken where the call is written when used as a default argument.
// (SourceLocation would do, but clang's libFuzzer builds cannot use it with this
// standard library; the builtin works with both compilers.)
class SourceLocation {
 public:
  static constexpr SourceLocation current(unsigned line = __builtin_LINE()) noexcept {
    SourceLocation where;
    where.line_ = line;
    return where;
  }
  constexpr unsigned line() const noexcept { return line_; }

 private:
  unsigned line_ = 0;
};

// Leaves the program from anywhere: a handler's quit, Exit, the end of a test's scripted keys.
class ProgramQuit : public std::exception {
 public:
  explicit ProgramQuit(int status = 0, bool clear_screen = false)
      : status_(status), clear_screen_(clear_screen) {}
  int status() const { return status_; }
  // False when the last screen must stay readable (a handler's message on row 0).
  bool clear_screen() const { return clear_screen_; }
  const char* what() const noexcept override { return "program end"; }

 private:
  int status_;
  bool clear_screen_;
};

enum class FailureClass {
  kExpr,   // an operation on values failed (type mismatch, zero divide, ...)
  kUndef,  // a name is not defined
  kMisc,   // a statement failed
  kOpen,   // a file cannot be opened or created
  kPrint,  // the printer does not take the output
  kDb,     // the record store refuses an operation
};

// What was being evaluated when a failure happened. A failure's INFO is followed by
// " (in " + the names of the contexts in force, in this order, separated by ", " + ")":
// "relation", "filter", "VALID", "index key", ".LBL", ".FRM", "macro", "LOCATE", "???".
enum class Evaluating {
  kRelation,
  kFilter,
  kValid,     // a field's validity test
  kIndexKey,  // an index key expression
  kLabel,     // a label form
  kReport,    // a report form
  kMacro,     // a text substituted and evaluated
  kLocate,
  kOther,
};

// One failure, with the arguments the handlers receive.
struct Failure {
  FailureClass cls = FailureClass::kMisc;
  std::string proc;               // NAME: the running procedure, upper case; "<startup>" if none
  int line = 0;                   // LINE: the source line of the failing call
  std::string info;               // INFO: "open error", "database required", ... and contexts
  std::string model;              // MODEL: "USE", "SET INDEX", "_1", ...
  std::vector<std::string> args;  // _1, _2, _3 as texts (file name, undefined name, operands)
  int dos_error = 0;              // DOSERROR() at the time of the failure
  bool net_error = false;         // NETERR() at the time of the failure
};

class FailureHandlers {
 public:
  virtual ~FailureHandlers() = default;
  // An open or create failed. True: the platform tries the open again. False: the step is
  // dropped and the file stays unopened.
  virtual bool Open(const Failure& failure) = 0;
  // The printer did not take all output. True: the platform sends what is pending again.
  virtual bool Print(const Failure& failure) = 0;
  // Every other class. Must not return normally for a fatal failure; if it does, the platform
  // ends the program itself.
  virtual void Fatal(const Failure& failure) = 0;
};

// Maps an errno value to the DOS error number of the usual table (2 file not found, 3 path not
// found, 4 too many open files, 5 access denied, ...).
int DosErrorFromErrno(int err);

// The procedure stack, the DOS error and network flags, and the route to the handlers.
class FailureDispatch {
 public:
  FailureDispatch() = default;
  FailureDispatch(const FailureDispatch&) = delete;
  FailureDispatch& operator=(const FailureDispatch&) = delete;

  void SetHandlers(FailureHandlers* handlers) { handlers_ = handlers; }
  FailureHandlers* handlers() const { return handlers_; }

  // NAME for a failure now: the innermost procedure, or "<startup>".
  std::string CurrentProc() const;
  void PushProc(const char* name) { procs_.push_back(name); }
  void PopProc() { procs_.pop_back(); }
  void PushContext(Evaluating what) { ++contexts_[static_cast<size_t>(what)]; }
  void PopContext(Evaluating what) { --contexts_[static_cast<size_t>(what)]; }

  int dos_error() const { return dos_error_; }
  void set_dos_error(int code) { dos_error_ = code; }
  // A write that failed with errno `err` (EIO when 0): sets the DOS error and gives the INFO to
  // report, "write error FLDWN.SID (39)", the file as the program named it and that DOS error
  // (39 for a full disk).
  std::string WriteError(const std::string& file, int err);
  bool net_error() const { return net_error_; }
  void set_net_error(bool on) { net_error_ = on; }

  // An open of `file` failed with errno `err` in the statement `model` ("USE", "SET INDEX",
  // "SAVE", ...). Returns true when the caller must try the open again.
  bool ReportOpen(const std::string& model, const std::string& file, int err,
                  SourceLocation where = SourceLocation::current());
  // The printer refused output. `detail`, when not empty, says why in the printer's words (the
  // first error line of a print command) and becomes the failure's _1; `note`, when not empty,
  // tells the user what a retry will do (a print job that may print twice, or that is not sent
  // again) and becomes its _2. Returns true when the caller must send the pending output again.
  bool ReportPrint(SourceLocation where = SourceLocation::current()) {
    return ReportPrint(std::string(), std::string(), where);
  }
  bool ReportPrint(const std::string& detail, SourceLocation where = SourceLocation::current()) {
    return ReportPrint(detail, std::string(), where);
  }
  bool ReportPrint(const std::string& detail, const std::string& note,
                   SourceLocation where = SourceLocation::current());
  // A refusal of the record store: "database required", "index file corrupted", ...
  [[noreturn]] void ReportDb(const std::string& info,
                             SourceLocation where = SourceLocation::current());
  // An undefined name ("undefined identifier" and the name, "MAIN->BBS" with an alias).
  [[noreturn]] void ReportUndefined(const std::string& name,
                                    SourceLocation where = SourceLocation::current());
  // An operation on values that failed: "type mismatch" with its pattern and operands.
  [[noreturn]] void ReportExpr(const std::string& info, const std::string& model,
                               std::vector<std::string> operands,
                               SourceLocation where = SourceLocation::current());
  [[noreturn]] void ReportMisc(const std::string& info, const std::string& model,
                               SourceLocation where = SourceLocation::current());

  // The last failure handed to the handlers (tests read it).
  const Failure& last() const { return last_; }

 private:
  bool Dispatch(Failure failure, SourceLocation where);

  FailureHandlers* handlers_ = nullptr;
  std::vector<const char*> procs_;
  std::array<int, static_cast<size_t>(Evaluating::kOther) + 1> contexts_{};
  int dos_error_ = 0;
  bool net_error_ = false;
  bool in_handler_ = false;
  Failure last_;
};

// Keeps the name of a running procedure on the dispatch's stack for its lifetime.
class ProcScope {
 public:
  ProcScope(FailureDispatch& dispatch, const char* name) : dispatch_(dispatch) {
    dispatch_.PushProc(name);
  }
  ~ProcScope() { dispatch_.PopProc(); }
  ProcScope(const ProcScope&) = delete;
  ProcScope& operator=(const ProcScope&) = delete;

 private:
  FailureDispatch& dispatch_;
};

// Keeps a context of evaluation in force for its lifetime.
class EvaluationScope {
 public:
  EvaluationScope(FailureDispatch& dispatch, Evaluating what) : dispatch_(dispatch), what_(what) {
    dispatch_.PushContext(what_);
  }
  ~EvaluationScope() { dispatch_.PopContext(what_); }
  EvaluationScope(const EvaluationScope&) = delete;
  EvaluationScope& operator=(const EvaluationScope&) = delete;

 private:
  FailureDispatch& dispatch_;
  Evaluating what_;
};

}  // namespace tallimar
