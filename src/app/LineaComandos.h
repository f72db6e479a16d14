#pragma once
#include <map>
#include <string>
#include <vector>

namespace tpx {

// The command line: words before the first option, then "--name value" or "--flag".
struct LineaComandos {
    std::vector<std::string> Palabras;
    std::map<std::string, std::string> Opciones;  // a flag has the value ""

    static LineaComandos Leo(int argc, char** argv);
    bool Tiene(const std::string& opcion) const { return Opciones.count(opcion) > 0; }
    std::string Valor(const std::string& opcion) const;  // "" when absent
};

// The commands answered without a window; `carpeta` is the program's folder.
int ComandoCupon(const LineaComandos& l);
int ComandoVincular(const LineaComandos& l);
int ComandoBase(const LineaComandos& l);
int ComandoDemo(const LineaComandos& l);
// "tpx plantilla verificar [ARCHIVO]": the template check's report; 0 when it passes, else 1.
int ComandoPlantilla(const LineaComandos& l);

// JSON text of a UTF-8 string, quotes included.
std::string TextoJson(const std::string& s);

}  // namespace tpx
