#pragma once
// Start-up of the desktop program: system code, local database, main window.
#include <filesystem>

class QApplication;

namespace tpx {

// Sets `MdlMain::CodigoSistema` to "TPX".
void InicializoModulos();

// Opens the local database `archivo` into `MdlMain::BaseDatos`. When the engine refuses it,
// shows the message box (no icon, OK only; below its fixed text, the file, the cause and how to
// create a local database) and returns false: the program must end at once, before any window
// is shown.
bool AbroBaseDatos(const std::filesystem::path& archivo);

// Shows the main window `FrmInicio` and runs the window events until the program ends.
int EjecutoPrograma(QApplication& app);

// The whole start-up, in its order: InicializoModulos, AbroBaseDatos, EjecutoPrograma.
// Returns 1 when the database could not be opened.
int InicioPrograma(QApplication& app, const std::filesystem::path& archivoBase);

}  // namespace tpx
