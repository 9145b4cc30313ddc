// The index's SQLite files through the file seam (disk/file_ops.h): a VFS over SQLite's default
// one that asks the layer behind the file steps, when there is one, before each open, read,
// write, sync, truncation and removal SQLite makes (FileOps::IndexStep), and fails the step as
// the system call would have when the layer says so. Without a layer each step costs one test
// of a pointer.
#pragma once

namespace tallimar {

// Makes the VFS SQLite's default in this process, over the default that was there (once; every
// opener of an index calls it first).
void UseIndexVfs();

}  // namespace tallimar
