// A data directory for a test: a fresh temporary directory made the current directory for the
// test's lifetime, with the supplied tables copied in on request.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/files.h"
#include "support/temp_dir.h"

namespace tallimar::testing {

class DataDir : public TempDir {
 public:
  explicit DataDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path())
      : TempDir(parent), old_(std::filesystem::current_path()) {
    std::filesystem::current_path(path());
  }
  ~DataDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }

  // Copies a supplied table (FLDWN.DBF, BBUPDTE.DBF) from the source tree's data/ folder.
  void Supply(std::string_view name) const {
    std::filesystem::copy_file(SuppliedPath(name), path() / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  void SupplyTables() const {
    Supply("FLDWN.DBF");
    Supply("BBUPDTE.DBF");
  }

 private:
  std::filesystem::path old_;
};

}  // namespace tallimar::testing
