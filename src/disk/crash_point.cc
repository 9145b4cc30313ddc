/*
 * Holds the one hook pointer that CrashPoint tests, null until set.
 */
#include "disk/crash_point.h"

namespace tallimar {

void (*g_crash_hook)(const char* point) = nullptr;

}  // namespace tallimar
