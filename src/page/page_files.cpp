// The size rule of dropped and pasted files.
#include "src/page/page_files.h"

namespace zelk {

bool take_page_file(std::uint64_t size, std::uint64_t taken) {
  // Written so that no sum can wrap: `taken` past the limit takes nothing more.
  return taken <= kMaxPageFilesBytes && size <= kMaxPageFilesBytes - taken;
}

}  // namespace zelk
