// Whole-file reads and writes for the checks, and the source tree the tests take their supplied
// files and fixtures from.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace tallimar::testing {

// The bytes of a file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes `path` hold exactly `bytes`.
inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A path in the source tree: TALLIMAR_SOURCE_DIR from the environment, else the one the tests
// were built from.
inline std::filesystem::path SourcePath(std::string_view relative = {}) {
  std::filesystem::path root = ".";
#ifdef TALLIMAR_SOURCE_DIR
  root = TALLIMAR_SOURCE_DIR;
#endif
  if (const char* env = std::getenv("TALLIMAR_SOURCE_DIR")) root = env;
  return relative.empty() ? root : root / relative;
}

// A file of the tests' own in the source tree's tests/fixtures/ folder.
inline std::filesystem::path FixturePath(std::string_view name) {
  return SourcePath("tests/fixtures") / name;
}

// A file supplied with the program in the source tree's data/ folder: a template table or a
// demonstration log.
inline std::filesystem::path SuppliedPath(std::string_view name) {
  return SourcePath("data") / name;
}
inline std::string SuppliedFile(std::string_view name) { return ReadFile(SuppliedPath(name)); }

}  // namespace tallimar::testing
