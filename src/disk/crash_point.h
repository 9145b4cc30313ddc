// Named points inside the steps that change files on disk, where a test may end the process to
// prove that a run cut short there loses nothing and doubles nothing.
//
// The points, in the order an Update meets them: "line loaded" (the line loader, once per
// line), "archive erased", "journal written" / "journal saved" (the Update journal replaced, its
// new file synced / renamed into place), then for each committed group of transfers "append
// marked" (a table's header marks the records about to be appended), "records written" (the
// records are in the file, the header's count not yet), "header written" (the count too, not yet
// synced), "table synced" (a table and its header are on disk, its index not yet committed),
// "index committed" and "transfers stored" (an Update's group is committed, its echo lines not
// yet written); "table set right" (the first write to a table that a commit cut short left:
// the file cut to its records, synced) before the first "append marked" of such a table; at
// the end "log renamed", "journal removed", "table emptied" (the staging table cut to its
// header, which also happens before the log is loaded) and "mark synced" (a table closed with
// its last group's mark not yet on the disk). A purge passes the
// stages of its pack ("copying", "copied", "index built", "index removed", "table replaced",
// "index replaced"); "index file built" is a new index renamed into place.
//
// No hook is installed in the program; a call then costs one test of a pointer.
#pragma once

namespace tallimar {

// The test's hook, called with the name of every point passed; null outside such tests.
extern void (*g_crash_hook)(const char* point);

inline void CrashPoint(const char* point) {
  if (g_crash_hook != nullptr) g_crash_hook(point);
}

}  // namespace tallimar
