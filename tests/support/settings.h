// The settings files SETUP.SIM and MDRV.SIM as a finished first run leaves them, written for a
// test's start, and read back for its checks.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "import/log_reader.h"
#include "vars/memvars.h"
#include "vars/settings_file.h"
#include "support/files.h"

namespace tallimar::testing {

// The three program flags of SETUP.SIM; a test may give one of them a value of another type.
struct ProgramFlags {
  Value ZTM{true}, ZTX{false}, ZQ{false};
};

inline ProgramFlags FlagsOf(LogProgram program) {
  return {Value{program == LogProgram::kTelemate}, Value{program == LogProgram::kTelix},
          Value{program == LogProgram::kQmodem}};
}

// Writes SETUP.SIM and MDRV.SIM into `dir` as a first run that gave these answers would write
// them: the colour answer ZCLR ("Y" or "N"), the program flags, and the log directory XZDRV,
// blank-filled to its 40 characters.
inline void WriteSettings(const std::filesystem::path& dir, const std::string& zclr,
                          const ProgramFlags& flags, std::string xzdrv = {}) {
  xzdrv.resize(std::max<size_t>(xzdrv.size(), 40), ' ');
  WriteFile(dir / "SETUP.SIM",
            FormatSettingsFile(
                {{"ZCLR", zclr}, {"ZQ", flags.ZQ}, {"ZTM", flags.ZTM}, {"ZTX", flags.ZTX}}));
  WriteFile(dir / "MDRV.SIM", FormatSettingsFile({{"XZDRV", xzdrv}}));
}
inline void WriteSettings(const std::filesystem::path& dir, const std::string& zclr,
                          LogProgram program, std::string xzdrv = {}) {
  WriteSettings(dir, zclr, FlagsOf(program), std::move(xzdrv));
}

// The variables a settings file holds, by name; empty when it cannot be read or parsed.
inline std::map<std::string, Value> ReadSettings(const std::filesystem::path& file) {
  std::map<std::string, Value> vars;
  for (auto& [name, value] : ParseSettingsFile(ReadFile(file)).vars) vars[name] = value;
  return vars;
}

}  // namespace tallimar::testing
