#pragma once
// The start-up module: builds the program's environment from the command line and opens the
// desktop program or answers the command.
#include <filesystem>

namespace tpx {

// The program's entry point: with no command it opens the desktop program; otherwise it
// answers the command line (`tpx cupon ...`, `tpx talonario ...`, `tpx vincular ...` ...; see
// `tpx --ayuda`). `--carpeta DIR` names the program's folder (default:
// `CarpetaProgramaPorOmision()`). Exit codes: 0 done, 1 a command line mistake, 2 a request
// refused, 3 any other failure.
int Main(int argc, char** argv);

// True when `carpetaEjecutable` is the folder the program is installed in: the install prefix's
// bin folder, compiled in (/usr/bin for the package). A build folder, or a package unpacked
// elsewhere, is not.
bool EjecutableInstalado(const std::filesystem::path& carpetaEjecutable);

// The program's folder when none is named: the system data folder (/var/lib/tpx, made by the
// package for the members of the group "tpx") for the installed program, else the executable's folder.
std::filesystem::path CarpetaProgramaPorOmision(const std::filesystem::path& carpetaEjecutable);

// Loads Qt's own Spanish texts ("qtbase_es" from Qt's translations folder) into the running
// application, so its stock dialogs, buttons and tooltips speak Spanish. False when the file is
// missing (the program goes on in English dialogs).
bool CargoTraduccionesQt();

}  // namespace tpx
