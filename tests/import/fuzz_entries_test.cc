// Every input kept in fuzz/corpus/<target>/ (the seeds and the inputs that once found a fault)
// goes through its target's entry in the normal build, so a fault that comes back fails the
// tests without a fuzzer.
#include "fuzz/fuzz_entries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "support/data_dir.h"

namespace tallimar {
namespace {

using Entry = std::function<std::string(std::string_view)>;

const std::map<std::string, Entry>& Entries() {
  static const std::map<std::string, Entry> entries = {
      {"log_import", fuzz::LogImportInput}, {"dbf_table", fuzz::DbfTableInput},
      {"key_index", fuzz::KeyIndexInput},   {"settings_file", fuzz::SettingsInput},
      {"key_bytes", fuzz::KeyBytesInput},
  };
  return entries;
}

class FuzzCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzCorpus, EveryKeptInputIsHandled) {
  const std::filesystem::path corpus = testing::SourcePath("fuzz/corpus") / GetParam();
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  testing::DataDir dir;
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string bytes = fuzz::detail::ReadBytes(entry.path().string());
    EXPECT_EQ(Entries().at(GetParam())(bytes), "") << entry.path().filename();
    ++inputs;
    // Each entry cleans up after itself: the data directory is empty again.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << entry.path().filename();
  }
  EXPECT_GT(inputs, 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus,
                         ::testing::Values("log_import", "dbf_table", "key_index", "settings_file",
                                           "key_bytes"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
}  // namespace tallimar
