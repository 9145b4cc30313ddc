/*
 * Reads, changes and writes the text file that records how many transfers of each log are stored,
 * and hashes logs so that a caller can recognise one it has read before. Load picks a parser by
 * the first line and yields either every entry or none. Settle, BeginPack and ResolvePack then
 * change the entries in memory only; nothing reaches the disk until Save writes what Format
 * builds. Format and ParseFormat mirror each other field by field and hash the same bytes for the
 * check line, so a change to one needs the same change in the other.
 */
#include "store/update_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "disk/crash_point.h"
#include "disk/durable_file.h"
#include "disk/files.h"
#include "disk/file_ops.h"

namespace tallimar {
namespace {

constexpr const char* kFirstFormat = "TALLIMAR UPDATE JOURNAL 1";
constexpr const char* kSecondFormat = "TALLIMAR UPDATE JOURNAL 2";
constexpr const char* kFormat = "TALLIMAR UPDATE JOURNAL 3";
// These four numbers are part of the file format: with other values the hashes in existing
// journals no longer agree with newly computed ones.
constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kSeed = 0x243F6A8885A308D3ULL;
constexpr uint64_t kFnvOffset = 1469598103934665603ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;

// Each step can be undone (a shift folded in by xor, a product with an odd number), so two
// different inputs never give the same result.
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Puts the lowest byte first whatever the machine's own byte order, so a journal hashes alike
// everywhere. Eight bytes must be readable at `p`.
uint64_t Word(const unsigned char* p) {
  uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
  return w;
}

std::string Hex(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

bool ParseNumber(const std::string& text, uint64_t* out, int base = 10) {
  // Twenty digits are the length of the largest 64-bit number, 18446744073709551615; sixteen hex
  // digits hold any value.
  if (text.empty() || text.size() > (base == 16 ? 16u : 20u)) return false;
  // strtoull alone would also take leading blanks, a sign or "0x", so every character is checked
  // first.
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(base == 16 && hex)) return false;
  }
  // strtoull reports an overflow only through errno and leaves it alone on success, so an older
  // value must be cleared. 99999999999999999999 passes the length test and is refused here.
  errno = 0;
  *out = std::strtoull(text.c_str(), nullptr, base);
  return errno == 0;
}

// "name value" lines, exactly one blank between; false for anything else.
bool SplitField(const std::string& line, std::string* name, std::string* value) {
  const size_t blank = line.find(' ');
  if (blank == std::string::npos || blank == 0 || blank + 1 == line.size()) return false;
  *name = line.substr(0, blank);
  *value = line.substr(blank + 1);
  return value->find(' ') == std::string::npos;
}

// A directory as one field value: every byte that is no visible ASCII, and "%", as %XX.
// A directory not known (an entry made outside a run) is "-".
std::string Escaped(std::string_view text) {
  static const char* const kHex = "0123456789ABCDEF";
  // SplitField refuses a line without a value, so an empty directory needs a mark of its own.
  if (text.empty()) return "-";
  std::string out;
  for (const char c : text) {
    // Where char is signed, a byte from 80h on would be negative and index kHex out of range. A
    // blank (20h) comes out as "%20".
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == '%') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

bool Unescaped(std::string_view text, std::string* out) {
  out->clear();
  if (text == "-") return true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    uint64_t b = 0;
    // Both digits must be there: "%4" at the end of the text is refused.
    if (i + 2 >= text.size() || !ParseNumber(std::string(text.substr(i + 1, 2)), &b, 16)) {
      return false;
    }
    out->push_back(static_cast<char>(b));
    i += 2;
  }
  return !out->empty();
}

// "<dev>:<ino>"
bool ParseFileId(const std::string& text, FileId* id) {
  const size_t colon = text.find(':');
  return colon != std::string::npos && ParseNumber(text.substr(0, colon), &id->dev) &&
         ParseNumber(text.substr(colon + 1), &id->ino);
}

// The lines of `text`, which must end in a line end.
bool SplitLines(const std::string& text, std::vector<std::string>* lines) {
  // Success means at least one line, which lets Load look at lines[0]. The closing line end also
  // means that the find below always succeeds.
  if (text.empty() || text.back() != '\n') return false;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    lines->push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

// The journal of the first format: one entry, without a program.
bool ParseFirstFormat(const std::vector<std::string>& lines, std::string_view log,
                      std::string_view dir, UpdateJournal* journal) {
  LogEntry e;
  e.log = std::string(log);
  e.dir = std::string(dir);
  // "loghash" in this format is the byte-wise hash; in the later formats the same word means kind
  // 0, and the byte-wise one is called "fnvhash".
  e.hash_kind = 1;
  uint64_t base = 0;
  int fields = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string name, value;
    if (!SplitField(lines[i], &name, &value)) return false;
    uint64_t n = 0;
    if (name == "state") {
      // The state is checked but not kept: both values lead to the same entry.
      if (value != "reading" && value != "renaming") return false;
    } else if (name == "loghash") {
      if (!ParseNumber(value, &e.log_hash, 16)) return false;
    } else if (!ParseNumber(value, &n)) {
      return false;
    } else if (name == "skip") {
      e.stored = n;
    } else if (name == "base") {
      base = n;
    } else if (name == "logsize") {
      e.log_size = n;
    } else if (name == "packfrom") {
      e.pack_from = n;
      // Cancels the increment below, so that a journal with this line also ends at five.
      --fields;  // the one optional field
    } else {
      return false;
    }
    ++fields;
  }
  if (fields != 5) return false;
  e.base = base;
  journal->entries.push_back(std::move(e));
  return true;
}

// The second format (`with_places` false) or this one.
bool ParseFormat(const std::vector<std::string>& lines, bool with_places,
                 std::string_view legacy_dir, UpdateJournal* journal) {
  // The check line first: a journal cut short or changed anywhere is not taken in part.
  std::string name, value;
  if (lines.size() < 2 || !SplitField(lines.back(), &name, &value) || name != "end") return false;
  std::string body;
  // Rebuilds the bytes Format hashed: every line before the check line, the format line included,
  // each with its line end.
  for (size_t i = 0; i + 1 < lines.size(); ++i) body += lines[i] + "\n";
  uint64_t check = 0;
  if (!ParseNumber(value, &check, 16) || check != HashBytes(body)) return false;

  size_t i = 1;
  // Moves on only when the line has the wanted name, so an optional field can be tried and the
  // same line then offered to the next one. The check line is never handed out.
  auto field = [&](const char* wanted, std::string* out) {
    if (i + 1 >= lines.size()) return false;
    std::string n, v;
    if (!SplitField(lines[i], &n, &v) || n != wanted) return false;
    *out = v;
    ++i;
    return true;
  };
  auto number = [&](const char* wanted, uint64_t* out) {
    std::string v;
    return field(wanted, &v) && ParseNumber(v, out);
  };
  while (i + 1 < lines.size()) {
    LogEntry e;
    if (!field("log", &e.log)) return false;
    if (with_places) {
      std::string dir;
      if (!field("dir", &dir) || !Unescaped(dir, &e.dir)) return false;
    } else {
      e.dir = std::string(legacy_dir);
    }
    // Find returns the first match, so a second entry for the same log and directory could never
    // be reached.
    if (journal->Find(e.log, e.dir) != nullptr) return false;
    if (!number("stored", &e.stored)) return false;
    uint64_t n = 0;
    // "packfrom" is looked for only after a base; standing alone it fails as the missing
    // "logsize".
    if (number("base", &n)) {
      e.base = n;
      if (number("packfrom", &n)) e.pack_from = n;
    }
    if (!number("logsize", &e.log_size)) return false;
    std::string hash;
    if (field("loghash", &hash)) {
      e.hash_kind = 0;
    } else if (field("fnvhash", &hash)) {
      e.hash_kind = 1;
    } else {
      return false;
    }
    if (!ParseNumber(hash, &e.log_hash, 16)) return false;
    std::string file;
    if (with_places && field("file", &file)) {
      FileId id;
      if (!ParseFileId(file, &id)) return false;
      e.file = id;
    }
    journal->entries.push_back(std::move(e));
  }
  return true;
}

}  // namespace

LogHasher::LogHasher(std::optional<uint64_t> prefix, int kind)
    : kind_(kind), prefix_(prefix), state_(kind == 1 ? kFnvOffset : kSeed) {
  // A prefix of no bytes is complete before anything is fed. An empty log may never reach Feed,
  // and would otherwise have no prefix hash.
  if (prefix_ && *prefix_ == 0) prefix_hash_ = Hash();
}

// The result does not depend on how the bytes are divided into blocks. Fed 5 bytes and then 6, the
// kind 0 hash completes its first word with 3 of the 6 and keeps the other 3 in tail_.
void LogHasher::Take(const unsigned char* p, size_t n) {
  size_ += n;
  if (kind_ == 1) {
    for (size_t i = 0; i < n; ++i) state_ = (state_ ^ p[i]) * kFnvPrime;
    return;
  }
  if (tail_size_ > 0) {
    const size_t take = std::min(n, sizeof tail_ - tail_size_);
    std::memcpy(tail_ + tail_size_, p, take);
    tail_size_ += take;
    p += take;
    n -= take;
    // The tail is still short and the input used up. Going on would reach the end of the method
    // with n at 0 and reset tail_size_, losing the bytes kept.
    if (tail_size_ < sizeof tail_) return;
    state_ = (state_ ^ Word(tail_)) * kMultiplier;
    state_ ^= state_ >> 29;
    tail_size_ = 0;
  }
  for (; n >= 8; p += 8, n -= 8) {
    state_ = (state_ ^ Word(p)) * kMultiplier;
    state_ ^= state_ >> 29;
  }
  std::memcpy(tail_, p, n);
  tail_size_ = n;
}

// Works on copies and changes no member, so Hash can be taken midway and feeding continued, as
// Feed does at the prefix.
uint64_t LogHasher::Finish(uint64_t state, const unsigned char* tail, size_t tail_size,
                           uint64_t size) const {
  if (kind_ == 1) return state;
  unsigned char last[8] = {};
  std::memcpy(last, tail, tail_size);
  // The tail is filled up with zero bytes, so "a" and "a" followed by a zero byte give the same
  // word here; mixing in the size tells them apart.
  state = (state ^ Word(last)) * kMultiplier;
  return Mix(state ^ size);
}

uint64_t LogHasher::Hash() const { return Finish(state_, tail_, tail_size_, size_); }

void LogHasher::Feed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  // Until the prefix hash is taken, size_ is not above the prefix, so the subtraction cannot wrap.
  // With a prefix of 10 and 8 bytes fed, a block of 8 is split: 2 bytes, the hash, then 6.
  if (prefix_ && !prefix_hash_ && size_ + n >= *prefix_) {
    const size_t before = static_cast<size_t>(*prefix_ - size_);
    Take(p, before);
    prefix_hash_ = Hash();
    p += before;
    n -= before;
  }
  Take(p, n);
}

uint64_t HashBytes(std::string_view bytes) {
  LogHasher h;
  h.Feed(bytes);
  return h.Hash();
}

bool LogEntry::Matches(const LogHasher& read) const {
  // Every log begins with no bytes at all, so without this case an entry of size 0 would match any
  // log.
  if (log_size == 0) return read.size() == 0;
  return read.PrefixHash() && *read.PrefixHash() == log_hash;
}

UpdateJournal::LoadResult UpdateJournal::Load(const std::string& path, UpdateJournal* journal,
                                              std::string_view first_format_log,
                                              std::string_view legacy_dir) {
  journal->entries.clear();
  // Whatever stands under the journal's name and is no regular file is no journal either, and
  // reading it could wait for ever.
  UniqueFd fd(OpenRegularFileForReading(path));
  // Missing only when nothing stands there: a symbolic link that leads nowhere may name the
  // journal on a disk that is not mounted, and taking it as none would store the log again.
  bool missing = false;
  if (!fd.valid()) {
    return CheckOwnFileName(path, &missing) == 0 && missing ? LoadResult::kNone
                                                             : LoadResult::kDamaged;
  }
  std::string text;
  char block[4096];
  while (true) {
    const ssize_t got = file_ops::Read(fd.get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    // Sets a limit of 1 MiB (1048576 bytes) on the text; a longer file counts as damaged.
    if (got < 0 || text.size() > (1u << 20)) return LoadResult::kDamaged;
    if (got == 0) break;
    text.append(block, static_cast<size_t>(got));
  }
  std::vector<std::string> lines;
  bool ok = SplitLines(text, &lines);
  if (ok && (lines[0] == kFormat || lines[0] == kSecondFormat)) {
    ok = ParseFormat(lines, lines[0] == kFormat, legacy_dir, journal);
  } else if (ok && lines[0] == kFirstFormat) {
    ok = ParseFirstFormat(lines, first_format_log, legacy_dir, journal);
  } else {
    ok = false;
  }
  if (!ok) {
    // The parsers add entries as they go, so a failure in a later one would leave the earlier ones
    // behind.
    journal->entries.clear();
    return LoadResult::kDamaged;
  }
  return LoadResult::kLoaded;
}

// Always writes the third format, so an older journal is converted by its next Save. An entry with
// the byte-wise hash keeps it under "fnvhash", since the log's bytes are not at hand to hash anew.
std::string UpdateJournal::Format() const {
  std::ostringstream out;
  out << kFormat << "\n";
  for (const LogEntry& e : entries) {
    out << "log " << e.log << "\ndir " << Escaped(e.dir) << "\nstored " << e.stored << "\n";
    if (e.base) {
      out << "base " << *e.base << "\n";
      if (e.pack_from) out << "packfrom " << *e.pack_from << "\n";
    }
    out << "logsize " << e.log_size << "\n"
        << (e.hash_kind == 1 ? "fnvhash " : "loghash ") << Hex(e.log_hash) << "\n";
    if (e.file) out << "file " << e.file->dev << ":" << e.file->ino << "\n";
  }
  std::string text = out.str();
  text += "end " + Hex(HashBytes(text)) + "\n";
  return text;
}

bool UpdateJournal::Save(const std::string& path) const {
  if (entries.empty()) {
    const int err = RemoveDurably(path);
    if (err == 0) CrashPoint("journal removed");
    // Having no file to remove is a success too, and leaves errno alone.
    if (err != 0 && err != ENOENT) errno = err;
    return err == 0 || err == ENOENT;
  }
  if (const int err = ReplaceFileAtomically(path, Format(), "journal written"); err != 0) {
    errno = err;
    return false;
  }
  CrashPoint("journal saved");
  return true;
}

// The pointer leads into `entries` and is good only until an entry is added or erased.
LogEntry* UpdateJournal::Find(std::string_view log, std::string_view dir) {
  for (LogEntry& e : entries) {
    if (e.log == log && e.dir == dir) return &e;
  }
  return nullptr;
}

void UpdateJournal::Erase(std::string_view log, std::string_view dir) {
  std::erase_if(entries, [log, dir](const LogEntry& e) { return e.log == log && e.dir == dir; });
}

bool UpdateJournal::ResolvePack(uint64_t record_count) {
  bool changed = false;
  for (LogEntry& e : entries) {
    if (!e.pack_from) continue;
    // Counts up to the pack before base moves. With stored 10, base 100 and pack_from 130, stored
    // becomes 40; base then takes the count now, say 90, and the entry stays active. At 95 records
    // it counts 45.
    e.stored = e.Stored(*e.pack_from);
    e.base = record_count;
    e.pack_from.reset();
    changed = true;
  }
  return changed;
}

bool UpdateJournal::BeginPack(uint64_t record_count) {
  // A pack cut short earlier is settled first, as its pack_from is about to be overwritten; the
  // count before this pack is also the count after that one.
  bool changed = ResolvePack(record_count);
  for (LogEntry& e : entries) {
    if (!e.base) continue;
    e.pack_from = record_count;
    changed = true;
  }
  return changed;
}

void UpdateJournal::Settle(uint64_t record_count) {
  // Must come before the loop: with stored 10, base 100, pack_from 130 and 90 records now, Stored
  // alone would give 10 and lose the 30 added before the pack.
  ResolvePack(record_count);
  for (LogEntry& e : entries) {
    // An entry without a base keeps its number, so settling twice changes nothing.
    e.stored = e.Stored(record_count);
    e.base.reset();
  }
}

}  // namespace tallimar
