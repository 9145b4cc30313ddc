// Feeds arbitrary bytes to the DBF header reader and, when they pass, reads the records that
// follow the header and keys them by every field, as the index would.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/dbf_table.h"
#include "records/key_expression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<tallimar::DbfHeader> h = tallimar::ParseDbfHeader(bytes);
  if (!h) return 0;
  std::string reencoded = tallimar::EncodeDbfHeader(*h);
  if (!tallimar::ParseDbfHeader(reencoded)) __builtin_trap();  // what we write, we read
  std::string_view records = bytes.substr(std::min<size_t>(bytes.size(), h->header_length));
  for (const tallimar::DbfField& f : h->fields) {
    auto key = tallimar::KeyExpression::Compile(
        f.type == 'D' ? "DTOS(" + f.name + ")" : "UPPER(" + f.name + ")", h->fields);
    if (!key) continue;
    for (size_t at = 0; at + h->record_length <= records.size(); at += h->record_length) {
      std::string k = key->Evaluate(records.substr(at, h->record_length));
      if (k.size() != key->length()) __builtin_trap();
    }
  }
  return 0;
}
