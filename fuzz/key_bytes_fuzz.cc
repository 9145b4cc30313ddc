// libFuzzer target: the key decoder (see fuzz/fuzz_entries.h). A problem aborts, so the
// fuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string problem =
      tallimar::fuzz::KeyBytesInput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "key_bytes: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
