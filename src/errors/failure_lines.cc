/*
 * Turns a failure into one line of text, writes it to the output stream and ends the command by
 * throwing. The handlers share Say, which gets its wording from FailureLine, and that asks
 * DosErrorText for the reason behind a number. Hints are read only when a failure is reported, so
 * they must be added before it.
 */
#include "errors/failure_lines.h"

#include <cstdlib>

namespace tallimar {

std::string_view DosErrorText(int dos_error) {
  switch (dos_error) {
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case 5:
      return "access denied";
    case 6:
      return "invalid handle";
    case 8:
      return "out of memory";
    case 12:
      return "not a valid file";
    case 13:
      return "invalid data";
    case 15:
      return "no such device";
    case 32:
      return "file in use";
    case 39:
      return "disk full";
    case 80:
      return "file exists";
    case 31:
      return "general failure";
    // The empty text makes FailureLine leave out the comma and the reason: an open failure with
    // number 99 ends in "(DOS error 99)".
    default:
      return "";
  }
}

std::string FailureLine(const Failure& failure,
                        const std::vector<std::pair<std::string, std::string>>& hints) {
  std::string line;
  switch (failure.cls) {
    case FailureClass::kOpen: {
      const std::string file = failure.args.empty() ? std::string("?") : failure.args[0];
      line = file + ": " + failure.info + " (DOS error " + std::to_string(failure.dos_error);
      const std::string_view why = DosErrorText(failure.dos_error);
      if (!why.empty()) line += ", " + std::string(why);
      line += ")";
      break;
    }
    case FailureClass::kPrint:
      line = "printer not ready";
      if (!failure.args.empty()) line += ": " + failure.args[0];
      break;
    case FailureClass::kUndef:
      line = failure.info + " " + (failure.args.empty() ? std::string() : failure.args[0]);
      break;
    default: {
      line = failure.info;
      // "write error FLDWN.SID (39)" gets the reason in words.
      const size_t open = line.rfind(" (");
      // The last " (" counts, so an earlier bracket in a file name is not taken for the number's.
      // atoi stops at the ")", and the reason goes in just before it.
      if (line.starts_with("write error") && open != std::string::npos && line.back() == ')') {
        const std::string_view why = DosErrorText(std::atoi(line.c_str() + open + 2));
        if (!why.empty()) line.insert(line.size() - 1, ", " + std::string(why));
      }
      break;
    }
  }
  // Matched against the INFO, not the line, which may begin with a file name. The first match in
  // the order of adding wins.
  for (const auto& [info, hint] : hints) {
    if (failure.info.starts_with(info)) {
      line += ": " + hint;
      break;
    }
  }
  return line;
}

bool FailureLines::Open(const Failure& failure) {
  if (failure.net_error && failure.model == "USE") return false;
  // Say throws, so no return value is needed here.
  Say(failure);
}

bool FailureLines::Print(const Failure& failure) { Say(failure); }

void FailureLines::Fatal(const Failure& failure) { Say(failure); }

void FailureLines::Say(const Failure& failure) {
  const std::string line = "tallimar: " + FailureLine(failure, hints_) + "\n";
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
  throw ProgramQuit(1);
}

}  // namespace tallimar
