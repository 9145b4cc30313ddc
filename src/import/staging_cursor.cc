#include "import/staging_cursor.h"

namespace tallimar {

LinesCursor::LinesCursor(const std::vector<std::string>& lines, std::size_t width)
    : width_(width), count_(lines.size()), records_((lines.size() + 1) * width, ' ') {
  for (std::size_t i = 0; i < count_; ++i) {
    lines[i].copy(records_.data() + i * width_, width_);  // cut at the width, blanks stay
  }
}

}  // namespace tallimar
