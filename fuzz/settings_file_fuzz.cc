// Feeds arbitrary bytes to the settings-file reader. The reader must never crash, must refuse
// a file whole (no variables with an error) or accept it whole, and whatever it accepts must
// be written back to bytes that read as the same variables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/settings_file.h"

namespace {

// Equal as the file keeps them: compares the written form, so a NaN equals itself.
bool SameVariables(const std::vector<tallimar::SavedVariable>& a,
                   const std::vector<tallimar::SavedVariable>& b) {
  return tallimar::FormatSettingsFile(a) == tallimar::FormatSettingsFile(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const tallimar::ParsedSettings parsed = tallimar::ParseSettingsFile(bytes);
  if (!parsed.ok) {
    if (!parsed.vars.empty() || parsed.error.empty()) std::abort();
    return 0;
  }
  const std::string written = tallimar::FormatSettingsFile(parsed.vars);
  const tallimar::ParsedSettings again = tallimar::ParseSettingsFile(written);
  if (!again.ok || !SameVariables(again.vars, parsed.vars)) std::abort();
  if (tallimar::FormatSettingsFile(again.vars) != written) std::abort();
  return 0;
}
