#pragma once

namespace tpx {

// The program's entry point: with no command it opens the desktop program; otherwise it
// answers the command line (`tpx cupon ...`, `tpx vincular ...`, `tpx base crear ...`, `tpx demo ...`).
int Main(int argc, char** argv);

}  // namespace tpx
