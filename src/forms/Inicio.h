#pragma once
// Start-up of the desktop program: system code, local database, main window.

class QApplication;

namespace tpx {

struct EntornoPrograma;

// Sets the environment's `CodigoSistema` to "TPX".
void InicializoModulos(EntornoPrograma& entorno);

// Opens the environment's local database (`ArchivoBaseDatos()`) into its `BaseDatos`. When the
// engine refuses it, shows the message box (no icon, OK only; below its fixed text, the file, the
// cause and how to create a local database) and returns false: the program must end at once,
// before any window is shown.
bool AbroBaseDatos(EntornoPrograma& entorno);

// Shows the main window `FrmInicio` and runs the window events until the program ends.
int EjecutoPrograma(QApplication& app, EntornoPrograma& entorno);

// The whole start-up, in its order: InicializoModulos, AbroBaseDatos, EjecutoPrograma.
// Returns 1 when the database could not be opened.
int InicioPrograma(QApplication& app, EntornoPrograma& entorno);

}  // namespace tpx
