#pragma once
// Shared helpers of the tests: temporary folders, running the `tpx` executable.
#include <filesystem>
#include <string>
#include <vector>

namespace prueba {

// A fresh folder under the system's temporary folder, removed when the object goes.
class CarpetaTemporal {
public:
    CarpetaTemporal();
    ~CarpetaTemporal();
    CarpetaTemporal(const CarpetaTemporal&) = delete;
    CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
    const std::filesystem::path& Ruta() const { return ruta_; }
    std::string Texto() const { return ruta_.string(); }

private:
    std::filesystem::path ruta_;
};

struct Salida {
    int Codigo = -1;
    std::string Estandar;
    std::string Errores;
};

// Runs a program (the first argument, looked up in PATH when it has no folder) with the given
// arguments, no shell involved; a program ended by a signal gives the code -1.
Salida EjecutoPrograma(const std::vector<std::string>& argumentos);

// Runs the built `tpx` executable with the given arguments (no shell involved).
Salida EjecutoTpx(const std::vector<std::string>& argumentos);

// Runs `tpx` once for each argument list, all the processes started at the same moment; their
// results in the same order.
std::vector<Salida> EjecutoTpxJuntos(const std::vector<std::vector<std::string>>& ordenes);

std::string LeoArchivo(const std::filesystem::path& archivo);

// What qpdf's check and poppler (every page rasterised and its text read) say against a PDF:
// an error, a warning or any line on poppler's stderr, with the file's name; empty when clean.
std::string FallasPdf(const std::filesystem::path& pdf);

// Folder of the repository's sources and the path of the built `tpx`.
std::filesystem::path Fuentes();
std::filesystem::path BinarioTpx();

}  // namespace prueba
