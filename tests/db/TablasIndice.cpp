/*
 * Writes small dBASE tables for index tests through EscritorDbf: one from the caller's rows, with
 * unset fields as nulls, the other generated with repeated keys.
 */
#include "db/TablasIndice.h"

#include "db/EscritorDbf.h"

namespace prueba {

namespace {

std::vector<tpx::CampoDbf> CamposIndice() { return {{"NCLAVE", 'N', 8}, {"CTEXTO", 'C', 10}, {"FVENCE", 'D', 8}}; }

}  // namespace

void EscriboTablaIndice(const std::filesystem::path& archivo, const std::vector<FilaIndice>& filas) {
    tpx::EscritorDbf e(archivo, CamposIndice());
    for (const auto& f : filas)
        e.Agregar({f.Clave ? tpx::Valor(*f.Clave) : tpx::Valor(), f.Texto.empty() ? tpx::Valor() : tpx::Valor(f.Texto),
                   f.Vence ? tpx::Valor(*f.Vence) : tpx::Valor()},
                  f.Borrada);
    e.Cerrar();
}

void EscriboTablaIndiceGrande(const std::filesystem::path& archivo, std::uint32_t filas) {
    tpx::EscritorDbf e(archivo, CamposIndice());
    // Integer halving pairs the keys: n = 0 and 1 give 1, n = 2 and 3 give 2. An odd count leaves
    // the last key single.
    for (std::uint32_t n = 0; n < filas; ++n)
        e.Agregar({static_cast<std::int64_t>(1 + n / 2), "R" + std::to_string(n),
                   tpx::Fecha{2001, static_cast<int>(1 + n % 12), 1}});
    e.Cerrar();
}

}  // namespace prueba
