#include "disk/file_ops.h"

namespace tallimar {

FileOps* g_file_ops = nullptr;

}  // namespace tallimar
