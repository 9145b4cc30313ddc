// Named points inside the steps that change files on disk, where a test may end the process to
// prove that a run cut short there loses nothing and doubles nothing.
//
// The points, in the order a store step meets them: "line loaded" (the line loader, once per
// line), "records written" (a table's records are in the file, its header count not yet),
// "table synced" (a table and its header are on disk, its index not yet committed), "index
// committed", "transfer stored" (an Update's transfer is committed, its echo line not yet
// written), "journal written" / "journal saved" / "journal removed" (the Update journal), "archive
// erased", "log renamed", the stages of a pack ("copying", "copied", "index built", "index
// removed", "table replaced", "index replaced") and "index file built" (a new index renamed into
// place).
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
