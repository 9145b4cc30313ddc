#include "store/update_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/crash_point.h"
#include "platform/durable_file.h"
#include "platform/files.h"

namespace tallimar {
std::optional<UpdateJournal> UpdateJournal::Load(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  if (!std::getline(in, line) || line != "TALLIMAR UPDATE JOURNAL 1") return std::nullopt;
  UpdateJournal j;
  int fields = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, value;
    if (!(words >> name >> value)) return std::nullopt;
    try {
      if (name == "state") {
        if (value == "reading")
          j.state = State::kReading;
        else if (value == "renaming")
          j.state = State::kRenaming;
        else
          return std::nullopt;
      } else if (name == "skip") {
        j.skip = std::stoull(value);
      } else if (name == "base") {
        j.base = std::stoull(value);
      } else if (name == "logsize") {
        j.log_size = std::stoull(value);
      } else if (name == "loghash") {
        j.log_hash = std::stoull(value, nullptr, 16);
      } else if (name == "packfrom") {
        j.pack_from = std::stoull(value);
        --fields;  // the one optional field
      } else {
        return std::nullopt;
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
    ++fields;
  }
  if (fields != 5) return std::nullopt;
  return j;
}

bool UpdateJournal::Save(const std::string& path) const {
  char text[256];
  int n = std::snprintf(text, sizeof text,
                        "TALLIMAR UPDATE JOURNAL 1\nstate %s\nskip %" PRIu64 "\nbase %" PRIu64
                        "\nlogsize %" PRIu64 "\nloghash %016" PRIx64 "\n",
                        state == State::kReading ? "reading" : "renaming", skip, base, log_size,
                        log_hash);
  if (pack_from) {
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "packfrom %" PRIu64 "\n",
                       *pack_from);
  }
  if (const int err = ReplaceFileAtomically(path, std::string_view(text, static_cast<size_t>(n)),
                                            "journal written");
      err != 0) {
    errno = err;
    return false;
  }
  CrashPoint("journal saved");
  return true;
}

void UpdateJournal::Remove(const std::string& path) {
  if (RemoveDurably(path) == 0) CrashPoint("journal removed");
}

bool UpdateJournal::MatchesLog(const std::string& path) const {
  const auto whole = FingerprintFile(path);
  if (!whole || whole->size < log_size) return false;
  const auto prefix = whole->size == log_size ? whole : FingerprintFile(path, log_size);
  return prefix && prefix->size == log_size && prefix->hash == log_hash;
}

std::optional<FileFingerprint> FingerprintFile(const std::string& path,
                                               std::optional<uint64_t> limit) {
  // A log that is no regular file has no fingerprint, and reading it could wait for ever.
  UniqueFd fd(OpenRegularFileForReading(path));
  if (!fd.valid()) return std::nullopt;
  FileFingerprint fp;
  fp.hash = 1469598103934665603ULL;  // FNV-1a
  std::vector<unsigned char> buf(1 << 20);
  while (!limit || fp.size < *limit) {
    size_t want = buf.size();
    if (limit && *limit - fp.size < want) want = static_cast<size_t>(*limit - fp.size);
    const ssize_t got = ::read(fd.get(), buf.data(), want);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    for (ssize_t i = 0; i < got; ++i) fp.hash = (fp.hash ^ buf[i]) * 1099511628211ULL;
    fp.size += static_cast<uint64_t>(got);
  }
  return fp;
}

}  // namespace tallimar
