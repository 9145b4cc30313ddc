// A fresh data directory for a test: made under the system's temporary directory, made the
// current directory for the test's lifetime, removed afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tallimar::testing {

class DataDir {
 public:
  DataDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallimar-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~DataDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  DataDir(const DataDir&) = delete;
  DataDir& operator=(const DataDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Copies a supplied table (FLDWN.DBF, BBUPDTE.DBF) from the source tree's data/ folder.
  void Supply(const std::string& name) const {
    std::filesystem::copy_file(std::filesystem::path(SourceDir()) / "data" / name, path_ / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  void SupplyTables() const {
    Supply("FLDWN.DBF");
    Supply("BBUPDTE.DBF");
  }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

  static std::string SourceDir() {
    if (const char* env = std::getenv("TALLIMAR_SOURCE_DIR")) return env;
#ifdef TALLIMAR_SOURCE_DIR
    return TALLIMAR_SOURCE_DIR;
#else
    return ".";
#endif
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path old_;
};

}  // namespace tallimar::testing
