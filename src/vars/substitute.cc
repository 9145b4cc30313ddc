/*
 * Copies a text from left to right, putting a variable's value in place of each "&" and name that
 * finds a text variable.
 */
#include "vars/substitute.h"

namespace tallimar {
namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

std::string Substitute(std::string_view text, const Memvars& vars) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text, i, amp - i);
    size_t end = amp + 1;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    const std::string_view name = text.substr(amp + 1, end - amp - 1);
    const Value* value = !name.empty() && IsNameStart(name.front()) ? vars.Find(name) : nullptr;
    if (const auto* replacement = value ? std::get_if<std::string>(value) : nullptr) {
      out += *replacement;
      // Drops one dot only: with DRV holding "C:", "&DRV..X" gives "C:.X".
      if (end < text.size() && text[end] == '.') ++end;
      i = end;
    } else {
      out += '&';
      // Steps over the "&" alone, so the characters after it are copied as ordinary text by a
      // later append.
      i = amp + 1;
    }
  }
  out.append(text, i);
  return out;
}

}  // namespace tallimar
