#pragma once
// The commands answered without a window, each given the command line as read and the
// program's environment; each returns its exit code and tells a failure on stderr in one line.
#include <string>

namespace tpx {

struct EntornoPrograma;
struct LineaComandos;
struct PerfilLey;

int OrdenBase(const LineaComandos& l, EntornoPrograma& entorno);
int OrdenDemo(const LineaComandos& l, EntornoPrograma& entorno);
int OrdenVincular(const LineaComandos& l, EntornoPrograma& entorno);
int OrdenCupon(const LineaComandos& l, EntornoPrograma& entorno);
// "tpx plantilla verificar [ARCHIVO]": the template check's report; 0 when it passes, else 1.
int OrdenPlantilla(const LineaComandos& l, EntornoPrograma& entorno);

// The law named by its number as typed ("4798"); nullptr for any other text.
const PerfilLey* PerfilDeTexto(const std::string& texto);

}  // namespace tpx
