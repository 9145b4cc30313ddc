/*
 * Tells from a command's exit status and error text whether it failed for want of a print
 * destination.
 */
#include "output/no_destination.h"

#include <string>

#include "base/ascii_case.h"

namespace tallimar {
namespace {

bool LineSaysNoDestination(std::string_view line) {
  const std::string upper = AsciiUpper(line);
  const auto has = [&](std::string_view words) { return upper.find(words) != std::string::npos; };
  if (has("NO DEFAULT DESTINATION") || has("NO SUCH DESTINATION")) return true;
  // Both parts must stand in the same line: "file does not exist" alone is no match.
  return has("DOES NOT EXIST") && (has("PRINTER") || has("DESTINATION") || has("QUEUE"));
}

}  // namespace

bool SaysNoDestination(int exit_status, std::string_view error_output) {
  if (exit_status == 0) return false;
  while (!error_output.empty()) {
    const size_t lf = error_output.find('\n');
    if (LineSaysNoDestination(error_output.substr(0, lf))) return true;
    // With no line feed left, substr has already tested the whole remainder.
    if (lf == std::string_view::npos) break;
    error_output.remove_prefix(lf + 1);
  }
  return false;
}

}  // namespace tallimar
