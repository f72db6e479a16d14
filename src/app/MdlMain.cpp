#include "app/MdlMain.h"

namespace tpx {

int Main(int, char**) { return 0; }

}  // namespace tpx
