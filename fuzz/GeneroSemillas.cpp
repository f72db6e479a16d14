// Writes the seeds that come from the demo data into CARPETA/<target>/: the six tables of each
// law cut down to the rows of the demo presentations 100101 and 100102 (all rows of the
// localities and taxes), so the coupon's statements find their rows in a small input.
//   genero_semillas CARPETA
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "RecortoDemo.h"
#include "common/Error.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"

namespace fs = std::filesystem;

namespace {

std::string Leo(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void Escribo(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "uso: genero_semillas CARPETA\n";
        return 2;
    }
    const fs::path salida = argv[1];
    try {
        const fs::path demo = salida / "demo";
        fs::remove_all(demo);
        tpx::GeneroDemo(demo);
        fs::create_directories(salida / "fuzz_lector_dbf");
        fs::create_directories(salida / "fuzz_modulo_dbase");
        const auto leyes = tpx::PerfilLey::Leyes();
        for (std::size_t l = 0; l < leyes.size(); ++l) {
            const auto& perfil = *leyes[l];
            const fs::path datos = demo / ("Ley" + std::to_string(perfil.NumeroLey)) / "Datos";
            const auto tablas = perfil.Tablas();
            for (int t = 0; t < 6; ++t) {
                const std::string recortada = fuzz::Recorto(Leo(datos / (tablas[t] + ".dbf")));
                Escribo(salida / "fuzz_lector_dbf" / (tablas[t] + ".dbf"), recortada);
                // The module target's first byte: the table in its low three bits, the law's place
                // in the list of laws above them.
                const char selector = static_cast<char>(t | (l << 3));
                Escribo(salida / "fuzz_modulo_dbase" / (tablas[t] + ".sem"), std::string(1, selector) + recortada);
            }
        }
        fs::remove_all(demo);
    } catch (const tpx::ErrorTpx& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
